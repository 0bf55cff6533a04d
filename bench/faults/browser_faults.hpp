#pragma once

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "support/portal_standin.hpp"

namespace tessel::bench {

// What goes wrong with the browser of a job while it runs.
struct BrowserFaultPlan {
    // Persons at whose first search the page of the tab that searches them crashes, as the
    // system ends a page when memory runs short (Page.crash): the stand-in holds that search's
    // first answer until the crash, then answers the person as any other.
    std::set<std::string> crashed_persons;
    // After this many payment searches, all of the browser's processes are killed once, as when
    // the user closes the browser or it crashes.
    std::optional<int> kill_after_searches;
};

// Carries the plan out on a thread of its own beside a job that uses the browser on `port`
// and the stand-in, until the object goes. The crashed persons' scenarios are set here.
class BrowserFaults {
  public:
    BrowserFaults(const services::testing::PortalStandIn& standin, int port, BrowserFaultPlan plan);
    ~BrowserFaults();
    BrowserFaults(const BrowserFaults&) = delete;
    BrowserFaults& operator=(const BrowserFaults&) = delete;

    int crashes() const { return crashes_; }
    int kills() const { return kills_; }

  private:
    void watch();
    // Crashes the page of the tab whose ID field holds the number; false when none does yet.
    bool crash_page_of(const std::string& id_number) const;
    // Lets the stand-in answer the crashed page's held search, which no page waits for any
    // more, when it still holds it.
    void release_held_search(const std::string& id_number) const;
    void kill_browser() const;

    const services::testing::PortalStandIn& standin_;
    const int port_;
    const BrowserFaultPlan plan_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> crashes_ = 0;
    std::atomic<int> kills_ = 0;
    std::thread watcher_;
};

}  // namespace tessel::bench
