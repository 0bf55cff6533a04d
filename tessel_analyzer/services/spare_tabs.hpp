#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/tab.hpp"

namespace tessel::services {

// A lane's tabs: its payment tab and, when the unit lookup is on, its unit tab.
struct LaneTabs {
    crawler::Tab page;
    std::optional<crawler::Tab> unit_tab;
};

// A lane's tabs with the payment tab on the payment query page, and its query container there.
struct ReadyLaneTabs {
    LaneTabs tabs;
    crawler::Element app_main;
};

// One lane's tabs kept ready on the payment query page for the lanes of a batch that must open
// theirs afresh (after a page fault, or when a tab given up for a busy portal is given back).
// Such a lane takes the spare and goes on at once, where the way to the query page would cost
// it seconds (the menu's pauses alone are 3.5 s), and the next spare is prepared in the
// background meanwhile. The first spare is prepared when a lane first asks for one, so a batch
// without page faults opens no tab beyond its lanes'. Safe to use from every lane's thread.
class SpareTabs {
  public:
    // How a lane's tabs are opened afresh: `open` opens them (quickly, the page still loading),
    // `reach` goes the way to the query page in the payment tab and gives its query container
    // (throwing when it cannot), and `still_ready` tells whether a spare that waited is still
    // alive on the query page.
    struct Way {
        std::function<LaneTabs()> open;
        std::function<crawler::Element(const LaneTabs& tabs)> reach;
        std::function<bool(const ReadyLaneTabs& spare)> still_ready;
    };

    explicit SpareTabs(Way way) : way_(std::move(way)) {}
    // Closes the spare, ending a way to the query page that is under way at once, and waits
    // for its preparation to end.
    ~SpareTabs();
    SpareTabs(const SpareTabs&) = delete;
    SpareTabs& operator=(const SpareTabs&) = delete;

    // Tabs on the query page for a lane: the spare when one is ready and still alive on the
    // query page (a spare being prepared is waited for, as it is nearer than a new one), else
    // tabs opened here, whose way's errors pass on with the tabs left open. Either way the next
    // spare is then prepared in the background.
    ReadyLaneTabs take();

  private:
    // Prepares a spare on the worker thread. A spare that cannot reach the query page is
    // closed and not kept: the lane that asks next opens its own, and meets the error itself.
    void prepare();
    // Starts the next preparation; the lock is held and none is under way.
    void start_preparing();
    static void close(const LaneTabs& tabs);

    const Way way_;
    std::mutex mutex_;
    std::condition_variable prepared_;
    bool preparing_ = false;
    bool stopping_ = false;
    // The tabs of the preparation under way, so that the end can close them.
    std::optional<LaneTabs> opening_;
    std::optional<ReadyLaneTabs> ready_;
    std::thread worker_;
};

}  // namespace tessel::services
