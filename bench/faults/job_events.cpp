#include "job_events.hpp"

#include <csignal>
#include <exception>

#include "job_browser.hpp"

namespace tessel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// How often the stand-in is asked: often enough that the moments are right to a fraction of
// a second, seldom enough not to load it.
constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(250);

// True once per interval: the time for the next look at the stand-in.
bool time_to_look(Moment& next_look) {
    const auto now = Clock::now();
    if (now < next_look) {
        return false;
    }
    next_look = now + LOOK_INTERVAL;
    return true;
}

int payment_searches(const services::testing::PortalStandIn& standin) {
    const auto counters = nlohmann::json::parse(standin.query("counters"));
    int searches = 0;
    for (const auto& [id, count] : counters.at("payment").items()) {
        searches += count.get<int>();
    }
    return searches;
}

}  // namespace

void change_first_answer(const services::testing::PortalStandIn& standin,
                         const std::string& id_number, const nlohmann::json& change) {
    nlohmann::json scenario = nlohmann::json::parse(standin.query("scenarios"))
                                  .value(id_number, nlohmann::json::object());
    scenario["responses"]["queryPsnBaseInfoByCertno"].update(change);
    standin.control("scenarios", nlohmann::json{{id_number, scenario}}.dump());
}

void end_login_after(const services::testing::PortalStandIn& standin, int searches) {
    standin.control("login", nlohmann::json{{"required", true}, {"loggedIn", true}}.dump());
    standin.control("login", nlohmann::json{{"expireAfterSearches", searches}}.dump());
}

LoginReturn::LoginReturn(const services::testing::PortalStandIn& standin, int searches,
                         std::chrono::seconds back_after)
    : standin_(standin), back_after_(back_after) {
    end_login_after(standin_, searches);
}

void LoginReturn::look() {
    if (back_at_ || !time_to_look(next_look_)) {
        return;
    }
    try {
        if (!ended_at_) {
            if (!nlohmann::json::parse(standin_.query("state")).at("loggedIn").get<bool>()) {
                ended_at_ = Clock::now();
            }
            return;
        }
        if (Clock::now() - *ended_at_ >= back_after_) {
            standin_.control("login", nlohmann::json{{"loggedIn", true}}.dump());
            back_at_ = Clock::now();
        }
    } catch (const std::exception&) {
        // A call the stand-in did not answer in time: the next look asks again.
    }
}

JobFreeze::JobFreeze(const services::testing::PortalStandIn& standin, int port, int after_searches,
                     std::chrono::seconds length)
    : standin_(standin), port_(port), after_searches_(after_searches), length_(length) {}

JobFreeze::~JobFreeze() {
    if (frozen_at_ && !thawed_at_) {
        thaw();
    }
}

void JobFreeze::look(pid_t program) {
    if (thawed_at_) {
        return;
    }
    if (frozen_at_) {
        if (Clock::now() - *frozen_at_ >= length_) {
            thaw();
        }
        return;
    }
    try {
        if (!time_to_look(next_look_) || payment_searches(standin_) < after_searches_) {
            return;
        }
        const auto browser = job_browser(port_);
        if (!browser) {
            return;
        }
        browser_ = static_cast<pid_t>(browser->process_id());
    } catch (const std::exception&) {
        // A browser between two runs of the job, or a stand-in slow to answer: the next look
        // tries again.
        return;
    }
    program_ = program;
    ::kill(program_, SIGSTOP);
    // The browser runs in a session of its own: its process group is all of it.
    ::kill(-browser_, SIGSTOP);
    frozen_at_ = Clock::now();
}

void JobFreeze::thaw() {
    ::kill(-browser_, SIGCONT);
    ::kill(program_, SIGCONT);
    thawed_at_ = Clock::now();
}

}  // namespace tessel::bench
