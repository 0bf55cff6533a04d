#include "browser_faults.hpp"

#include <chrono>
#include <csignal>

#include <nlohmann/json.hpp>

#include "job_browser.hpp"
#include "support/test_browser.hpp"

namespace tessel::bench {
namespace {

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(100);
constexpr const char* FIRST_ANSWER = "queryPsnBaseInfoByCertno";

}  // namespace

BrowserFaults::BrowserFaults(const services::testing::PortalStandIn& standin, int port,
                             BrowserFaultPlan plan)
    : standin_(standin), port_(port), plan_(std::move(plan)) {
    nlohmann::json held = nlohmann::json::object();
    const auto scenarios = nlohmann::json::parse(standin_.query("scenarios"));
    for (const std::string& id_number : plan_.crashed_persons) {
        nlohmann::json scenario = scenarios.value(id_number, nlohmann::json::object());
        scenario["responses"][FIRST_ANSWER]["noResponse"] = true;
        held[id_number] = scenario;
    }
    if (!held.empty()) {
        standin_.control("scenarios", held.dump());
    }
    watcher_ = std::thread([this] { watch(); });
}

BrowserFaults::~BrowserFaults() {
    stop_ = true;
    watcher_.join();
}

void BrowserFaults::watch() {
    const auto scenarios = nlohmann::json::parse(standin_.query("scenarios"));
    std::set<std::string> to_crash = plan_.crashed_persons;
    bool killed = false;
    while (!stop_) {
        std::this_thread::sleep_for(POLL_INTERVAL);
        try {
            int searches = 0;
            for (const auto& call : nlohmann::json::parse(standin_.query("requests"))) {
                if (call.value("api", "") != FIRST_ANSWER) {
                    continue;
                }
                ++searches;
                const std::string id_number = call.value("certno", "");
                if (call["status"].is_null() && to_crash.contains(id_number) &&
                    crash_page_of(id_number)) {
                    // From now on the person answers as any other.
                    nlohmann::json scenario = scenarios.value(id_number, nlohmann::json::object());
                    scenario["responses"][FIRST_ANSWER].erase("noResponse");
                    standin_.control("scenarios", nlohmann::json{{id_number, scenario}}.dump());
                    to_crash.erase(id_number);
                    ++crashes_;
                    release_held_search(id_number);
                }
            }
            if (!killed && plan_.kill_after_searches && searches >= *plan_.kill_after_searches) {
                kill_browser();
                killed = true;
                ++kills_;
            }
        } catch (const std::exception&) {
            // A browser between two runs of the job, or a call the stand-in refused: the next
            // look tries again.
        }
    }
}

void BrowserFaults::release_held_search(const std::string& id_number) const {
    try {
        standin_.control("answer",
                         nlohmann::json{{"api", FIRST_ANSWER}, {"certno", id_number}}.dump());
    } catch (const std::exception&) {
        // The stand-in no longer holds it: the crashed page's request went with the page.
    }
}

bool BrowserFaults::crash_page_of(const std::string& id_number) const {
    const auto browser = job_browser(port_);
    if (!browser) {
        return false;
    }
    const auto tabs = crawler::testing::tabs_where(
        *browser,
        "(() => { const f = document.querySelector('.idcard-input input');"
        " return !!f && f.value === '" +
            id_number + "' && location.hash.includes('paymentQuery'); })()");
    for (const auto& tab : tabs) {
        crawler::testing::crash_page(tab);
    }
    // Page.crash is not answered; the crash is done once the page no longer answers either.
    // Until then the connection must stay, or the browser may drop the command with it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const auto& tab : tabs) {
        while (!tab.confirm_alive() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return !tabs.empty();
}

void BrowserFaults::kill_browser() const {
    const auto browser = job_browser(port_);
    if (!browser) {
        return;
    }
    const auto process = static_cast<pid_t>(browser->process_id());
    // The browser runs in a session of its own: its process group is all of it.
    ::kill(-process, SIGKILL);
    ::kill(process, SIGKILL);
}

}  // namespace tessel::bench
