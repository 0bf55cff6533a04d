#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <sys/types.h>
#include <nlohmann/json.hpp>

#include "support/portal_standin.hpp"

namespace tessel::bench {

// What befalls a whole job from outside while it runs, carried out from the program run's
// watcher (see ProgramWatcher): each `look` checks the stand-in now and then and acts when the
// moment has come.

using Moment = std::chrono::steady_clock::time_point;

// Changes how the stand-in answers the first call of the person's payment searches
// (queryPsnBaseInfoByCertno), over the scenario in force: `{"status": 500}` for a person the
// portal always fails on, `{"noResponse": true}` for an answer that never comes.
void change_first_answer(const services::testing::PortalStandIn& standin,
                         const std::string& id_number, const nlohmann::json& change);

// Requires the portal's login, logs in and lets the login end after `searches` searches: the
// one after them gets the portal's 401.
void end_login_after(const services::testing::PortalStandIn& standin, int searches);

// The portal's login ends after a number of searches, as a staff login times out at night, and
// the person logs in again a set time after it ended: the control endpoint makes the login,
// which the stand-in's login view follows as one made in another tab.
class LoginReturn {
  public:
    // Ends the login after `searches` searches (end_login_after).
    LoginReturn(const services::testing::PortalStandIn& standin, int searches,
                std::chrono::seconds back_after);

    void look();

    // When this watcher saw the login gone, and when it logged in again.
    const std::optional<Moment>& ended_at() const { return ended_at_; }
    const std::optional<Moment>& back_at() const { return back_at_; }

  private:
    const services::testing::PortalStandIn& standin_;
    const std::chrono::seconds back_after_;
    Moment next_look_{};
    std::optional<Moment> ended_at_;
    std::optional<Moment> back_at_;
};

// The program and its browser stopped together (SIGSTOP to the program's process and to the
// browser's process group) once the stand-in has answered a number of searches, and let go
// (SIGCONT) a set time later, as when the computer sleeps or hangs.
class JobFreeze {
  public:
    JobFreeze(const services::testing::PortalStandIn& standin, int port, int after_searches,
              std::chrono::seconds length);
    // Lets a job still frozen go.
    ~JobFreeze();
    JobFreeze(const JobFreeze&) = delete;
    JobFreeze& operator=(const JobFreeze&) = delete;

    void look(pid_t program);

    const std::optional<Moment>& frozen_at() const { return frozen_at_; }
    const std::optional<Moment>& thawed_at() const { return thawed_at_; }

  private:
    void thaw();

    const services::testing::PortalStandIn& standin_;
    const int port_;
    const int after_searches_;
    const std::chrono::seconds length_;
    Moment next_look_{};
    pid_t program_ = -1;
    pid_t browser_ = -1;
    std::optional<Moment> frozen_at_;
    std::optional<Moment> thawed_at_;
};

}  // namespace tessel::bench
