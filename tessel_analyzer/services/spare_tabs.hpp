#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/tab.hpp"
#include "tessel_analyzer/wait.hpp"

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

// Lane tabs kept ready on the payment query page for the lanes of a batch that must open
// theirs afresh (after a page fault, or when a tab given up for a busy portal is given back).
// Such a lane takes a spare and goes on at once, where the way to the query page would cost it
// seconds (the menu's pauses alone are 3.5 s), while the spare's place is filled again in the
// background. Spares are first prepared when a lane first asks for one, so a batch without
// page faults opens no tab beyond its lanes'; page faults that come close together find
// several spares. Safe to use from every lane's thread.
class SpareTabs {
  public:
    // How a lane's tabs are opened afresh: `open` opens them (quickly, the page still loading),
    // `reach` goes the way to the query page in the payment tab and gives its query container
    // (throwing when it cannot), and `still_ready` tells whether a spare that waited is still
    // alive on the query page.
    struct Way {
        std::function<LaneTabs(const Wait& wait)> open;
        std::function<crawler::Element(const LaneTabs& tabs, const Wait& wait)> reach;
        std::function<bool(const ReadyLaneTabs& spare, const Wait& wait)> still_ready;
    };

    // Keeps up to `count` spares, ready or on their way, for the batch whose stop is `stop`.
    // The preparers' waits end with the batch's stop and with the end of the spares.
    SpareTabs(Way way, std::size_t count, std::stop_token stop)
        : way_(std::move(way)),
          count_(count),
          stop_(std::move(stop)),
          stop_ends_preparers_(stop_, [this] { preparers_end_.request_stop(); }) {}
    // Closes the spares, ending the ways to the query page under way at once, and waits for
    // their preparation to end.
    ~SpareTabs();
    SpareTabs(const SpareTabs&) = delete;
    SpareTabs& operator=(const SpareTabs&) = delete;

    // Tabs on the query page for a lane: a spare when one is ready and still alive on the
    // query page, or one on its way that no other lane waits for, else tabs opened here, whose
    // way's errors pass on with the tabs left open (but for LoginGoneError, which closes them).
    // The spares' places are then filled again. InterruptedError as soon as the batch is
    // stopped.
    ReadyLaneTabs take();

  private:
    // One preparer: fills a spare's place whenever fewer are ready or on their way than
    // wanted, until the end.
    void prepare_spares();
    // Opens and readies one spare; nothing when it cannot reach the query page (its tabs are
    // closed then) or the batch ends meanwhile.
    std::optional<ReadyLaneTabs> prepare_one();
    static void close(const LaneTabs& tabs, const Wait& wait);
    Wait preparers_wait() const { return Wait(preparers_end_.get_token()); }

    const Way way_;
    const std::size_t count_;
    const std::stop_token stop_;
    // Stopped at the end (or the batch's stop): a preparer still on its way ends at once.
    std::stop_source preparers_end_;
    std::stop_callback<std::function<void()>> stop_ends_preparers_;
    std::mutex mutex_;
    // Wakes the preparers when spares are wanted or the end has come, and the lanes waiting
    // for a spare on its way.
    std::condition_variable_any changed_;
    bool stopping_ = false;
    // How many spares to keep: the count once a lane has asked; after a preparation failed,
    // no more than there are until a lane asks again, so that a portal that fails the way is
    // not asked again and again for nobody.
    std::size_t wanted_ = 0;
    std::size_t preparing_ = 0;
    // Lanes waiting for a spare on its way.
    std::size_t waiting_ = 0;
    // The tabs of the spares on their way, so that the end can close them.
    std::list<LaneTabs> opening_;
    std::deque<ReadyLaneTabs> ready_;
    std::vector<std::thread> preparers_;
};

}  // namespace tessel::services
