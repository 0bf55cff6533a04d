// The spare tabs of a batch's lanes, with real tabs in Debian's Chromium: the first lane that
// asks opens its own tabs while a spare is prepared in the background, later lanes take the
// spare at once, a spare that died while it waited or failed its way is never handed out, and
// the end of the batch closes the spare, also one still on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/test_browser.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/services/spare_tabs.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using std::chrono::seconds;

// A page on which the way to the query page ends, and one on which it never does.
constexpr const char* READY_PAGE =
    "data:text/html,<div class=\"query-form\"><input value=\"ready\"></div>";
constexpr const char* ENDLESS_PAGE = "data:text/html,<div>loading</div>";

// Set on the threads that stand for lanes.
thread_local bool in_lane = false;

// Waits until `done` holds; fails the test instead of hanging.
void wait_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + seconds(30);
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "waited in vain";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class SpareTabsTest : public ::testing::Test {
  protected:
    // The way of these tests: a window at a page, and a way to the query page that ends as
    // soon as the page shows the form, after `way_tries` looks of 0.2 s each. The test's own
    // thread and the threads it starts stand for the lanes; windows opened elsewhere are the
    // spares.
    SpareTabs::Way way() {
        SpareTabs::Way way;
        way.open = [this](const Wait&) {
            const bool by_lane = in_lane;
            crawler::Tab tab = browser_.browser().new_window();
            {
                const std::lock_guard lock(mutex_);
                const bool ready = by_lane ? lane_windows_++ < lane_ready_windows : spares_ready;
                tab.navigate(ready ? READY_PAGE : ENDLESS_PAGE);
                opened_.push_back({tab, by_lane});
            }
            return LaneTabs{tab, std::nullopt};
        };
        way.reach = [this](const LaneTabs& tabs, const Wait& wait) {
            auto form =
                crawler::wait_for_element(tabs.page, "@class=query-form", 200ms, way_tries, wait);
            if (!form) {
                throw std::runtime_error("the query page did not show");
            }
            ++reached_;
            return *form;
        };
        way.still_ready = [](const ReadyLaneTabs& spare, const Wait&) {
            return !spare.tabs.page.confirm_alive() &&
                   crawler::get_element(spare.app_main, "@tag()=input", 100ms).has_value();
        };
        return way;
    }

    struct Opened {
        crawler::Tab tab;
        bool by_lane;
    };
    // The windows opened so far, by the lane or as spares.
    std::vector<crawler::Tab> windows(bool by_lane) {
        const std::lock_guard lock(mutex_);
        std::vector<crawler::Tab> tabs;
        for (const auto& window : opened_) {
            if (window.by_lane == by_lane) {
                tabs.push_back(window.tab);
            }
        }
        return tabs;
    }
    bool opened_by_lane(const crawler::Tab& tab) {
        const auto own = windows(true);
        return std::find(own.begin(), own.end(), tab) != own.end();
    }

    static bool alive(const crawler::Tab& tab) { return !tab.confirm_alive().has_value(); }
    static bool closed(const crawler::Tab& tab) {
        return tab.confirm_alive() == crawler::TabEnd::closed;
    }

    void SetUp() override { in_lane = true; }

    crawler::testing::TestBrowser browser_;
    std::mutex mutex_;
    std::vector<Opened> opened_;
    // The lane's first this many windows reach the query page, the later ones do not.
    int lane_ready_windows = 1000;
    int lane_windows_ = 0;
    // Whether the spares' windows reach the query page.
    bool spares_ready = true;
    int way_tries = 25;
    std::atomic<int> reached_ = 0;
};

TEST_F(SpareTabsTest, TheFirstLaneOpensItsOwnAndLaterOnesTakeTheSpareAtOnce) {
    std::vector<crawler::Tab> taken;
    {
        SpareTabs spare(way(), 1, {});
        taken.push_back(spare.take().tabs.page);
        EXPECT_TRUE(opened_by_lane(taken[0]));

        for (int next = 1; next <= 2; ++next) {
            wait_until([&] { return reached_ == next + 1; });
            const ReadyLaneTabs ready = spare.take();
            taken.push_back(ready.tabs.page);
            EXPECT_FALSE(opened_by_lane(ready.tabs.page)) << "the spare, prepared meanwhile";
            EXPECT_EQ(ready.app_main.value(), "ready");
        }
        wait_until([&] { return reached_ == 4; });
        EXPECT_EQ(windows(true).size(), 1u);
        ASSERT_EQ(windows(false).size(), 3u);
        EXPECT_TRUE(alive(windows(false)[2]));
    }
    EXPECT_TRUE(closed(windows(false)[2])) << "the end closes the spare";
    for (const auto& tab : taken) {
        EXPECT_TRUE(alive(tab)) << "the lanes' tabs stay open";
    }
}

TEST_F(SpareTabsTest, ASpareWhosePageCrashedWhileItWaitedIsClosedAndNotHandedOut) {
    SpareTabs spare(way(), 1, {});
    spare.take();
    wait_until([&] { return reached_ == 2; });
    const crawler::Tab crashed = windows(false).at(0);
    crawler::testing::crash_page(crashed);
    wait_until([&] { return crashed.end().has_value(); });

    const ReadyLaneTabs fresh = spare.take();
    EXPECT_TRUE(opened_by_lane(fresh.tabs.page)) << "the lane opens its own";
    EXPECT_TRUE(alive(fresh.tabs.page));
    EXPECT_TRUE(closed(crashed));
}

TEST_F(SpareTabsTest, ASpareThatFailsItsWayIsClosedAndNotTriedAgainForNobody) {
    lane_ready_windows = 1;
    spares_ready = false;
    way_tries = 3;
    SpareTabs spare(way(), 1, {});
    spare.take();
    wait_until([&] { return windows(false).size() == 1 && closed(windows(false)[0]); });

    EXPECT_THROW(spare.take(), std::runtime_error);
    ASSERT_EQ(windows(true).size(), 2u);
    EXPECT_TRUE(alive(windows(true)[1]))
        << "the lane's own tab stays open, as one that shows the login page must";
    // The second lane's ask fills the spare's place once more, and that is all: a portal that
    // fails the way is not asked again for nobody.
    wait_until([&] { return windows(false).size() == 2 && closed(windows(false)[1]); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(windows(false).size(), 2u);
}

TEST_F(SpareTabsTest, TheEndClosesASpareOnItsWayAtOnce) {
    spares_ready = false;
    way_tries = 300;  // a minute
    auto spare = std::make_unique<SpareTabs>(way(), 1, std::stop_token{});
    const crawler::Tab own = spare->take().tabs.page;
    wait_until([&] { return windows(false).size() == 1; });

    auto ended = std::async(std::launch::async, [&spare] { spare.reset(); });
    ASSERT_EQ(ended.wait_for(seconds(20)), std::future_status::ready)
        << "the end waited out the way";
    EXPECT_TRUE(closed(windows(false)[0]));
    EXPECT_TRUE(alive(own));
}

TEST_F(SpareTabsTest, PageFaultsThatComeTogetherFindASpareEach) {
    SpareTabs spare(way(), 2, {});
    const crawler::Tab first = spare.take().tabs.page;
    wait_until([&] { return reached_ == 3; });
    std::vector<std::future<crawler::Tab>> lanes;
    for (int lane = 0; lane < 2; ++lane) {
        lanes.push_back(std::async(std::launch::async, [&spare] {
            in_lane = true;
            return spare.take().tabs.page;
        }));
    }
    for (auto& lane : lanes) {
        ASSERT_EQ(lane.wait_for(seconds(60)), std::future_status::ready);
        EXPECT_FALSE(opened_by_lane(lane.get()));
    }
    EXPECT_EQ(windows(true).size(), 1u);
}

TEST_F(SpareTabsTest, LanesThatAskAtOnceGetTabsOfTheirOwn) {
    SpareTabs spare(way(), 2, {});
    const crawler::Tab first = spare.take().tabs.page;
    std::vector<std::future<crawler::Tab>> lanes;
    for (int lane = 0; lane < 4; ++lane) {
        lanes.push_back(std::async(std::launch::async, [&spare] {
            in_lane = true;
            return spare.take().tabs.page;
        }));
    }
    std::set<std::string> targets{first.target_id()};
    for (auto& lane : lanes) {
        ASSERT_EQ(lane.wait_for(seconds(60)), std::future_status::ready);
        const crawler::Tab tab = lane.get();
        EXPECT_TRUE(alive(tab));
        targets.insert(tab.target_id());
    }
    EXPECT_EQ(targets.size(), 5u);
}

}  // namespace
}  // namespace tessel::services
