#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace tessel::services {

// The page faults of each person's lookups within one job: in every tab and in every batch of
// the job (the automatic starts after page faults), so that a person on whom the portal always
// fails is given up on after a few tries instead of starting the job again and again. A page
// fault of the whole browser, a lost login, a wait that could not run and a fault while the
// portal fails most lookups are no person's and are not counted. The caller keeps one for the job
// (the window, tessel-query); a batch without one counts within itself. Safe to use from every
// tab's thread.
class PersonFaults {
  public:
    // How many page faults make a person's lookup given up: the row then says the lookup failed.
    static constexpr int GIVE_UP_AT = 3;

    using Clock = std::chrono::steady_clock;

    // Counts a page fault of the person at the sheet position with the ID number, which came
    // `at`; true when the person is to be given up on: at the GIVE_UP_AT-th fault, when the
    // portal has answered another lookup of the job after the person's first fault, so that the
    // faults are the person's and not those of a portal that is down for a while (whose persons
    // a later batch looks up again). What counts is when the answer came, not when its tab got
    // round to reporting it: an answer that came before the first fault says nothing of the
    // portal since. A person looked up `alone` (a batch of one tab, or nobody else left to look
    // up, as in a second pass over that person) has no other lookup to tell by: the count alone
    // decides there.
    bool gives_up(std::size_t position, const std::string& id_number, bool alone,
                  Clock::time_point at) {
        const std::lock_guard lock(mutex_);
        Faults& faults = faults_[{position, id_number}];
        if (faults.count++ == 0) {
            faults.first_at = at;
        }
        faults.given_up = faults.given_up || (faults.count >= GIVE_UP_AT &&
                                              (alone || latest_answer_ > faults.first_at));
        return faults.given_up;
    }

    // The portal answered a lookup of the job `at`.
    void answered(Clock::time_point at) {
        const std::lock_guard lock(mutex_);
        latest_answer_ = std::max(latest_answer_, at);
    }

    // True once the person has been given up on within the job: the person has the row that
    // says the lookup failed, which the job's later batches keep rather than look the person up
    // again (a continuation whose rows stand for every person passes over failed rows).
    bool given_up(std::size_t position, const std::string& id_number) const {
        const std::lock_guard lock(mutex_);
        const auto found = faults_.find({position, id_number});
        return found != faults_.end() && found->second.given_up;
    }

  private:
    struct Faults {
        int count = 0;
        Clock::time_point first_at;
        bool given_up = false;
    };

    mutable std::mutex mutex_;
    std::map<std::pair<std::size_t, std::string>, Faults> faults_;
    Clock::time_point latest_answer_ = Clock::time_point::min();
};

}  // namespace tessel::services
