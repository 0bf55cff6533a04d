// Lookups in several tabs at once over one browser and its one login, on the portal stand-in:
// the first lane works in the tabs of open_page, as a batch with one tab does, every further
// lane in windows of its own from open_window; each lane runs on a thread of its own and takes
// the next person as soon as it is done with one. In headless Chromium and in Chromium with a
// window (on a virtual display), started by the program or, without its start flags, by hand
// as a user would: every outcome right, every person searched once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/engine_fixture.hpp"
#include "support/virtual_display.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/payment_lookup.hpp"
#include "tessel_analyzer/services/portal_steps.hpp"
#include "tessel_analyzer/services/unit_lookup.hpp"

namespace tessel::services {
namespace {

using crawler::testing::VirtualDisplay;
using testing::PortalStandIn;
using Clock = std::chrono::steady_clock;

constexpr int kLanes = 4;
constexpr int kPersons = 16;
constexpr const char* kResidentScheme = "城乡居民基本医疗保险";

// What the portal knows of one person and what the lookups must make of it.
struct Person {
    std::string id_number;
    nlohmann::json scenario;
    bool success = false;
    std::string message;  // for a failed lookup
    std::string unit;     // for a resident: the unit lookup's answer
    std::string name;     // for a successful lookup
};

// Residents (with a unit lookup), employees, persons the portal does not know and searches
// the portal refuses with an error toast that has to be closed, in turns; the first answer
// takes tens to hundreds of milliseconds, as the portal's do.
std::vector<Person> persons() {
    std::vector<Person> list;
    for (int index = 0; index < kPersons; ++index) {
        const std::string id = "1101011990010" + std::to_string(20000 + index);
        const std::string name = "人员" + std::to_string(index);
        const std::string unit = "单位" + std::to_string(index);
        nlohmann::json first_answer = {{"delayMs", 40 + 60 * (index % 5)}};
        switch (index % 4) {
            case 0:
                list.push_back({id,
                                {{"kind", "resident"},
                                 {"name", name},
                                 {"unit", {{"name", unit}}},
                                 {"responses", {{"queryPsnBaseInfoByCertno", first_answer}}}},
                                true,
                                "",
                                unit,
                                name});
                break;
            case 1:
                list.push_back({id,
                                {{"kind", "employee"},
                                 {"name", name},
                                 {"responses", {{"queryPsnBaseInfoByCertno", first_answer}}}},
                                true,
                                "",
                                "",
                                name});
                break;
            case 2:
                list.push_back({id,
                                {{"kind", "unknown"},
                                 {"message", "查无此人"},
                                 {"responses", {{"queryPsnBaseInfoByCertno", first_answer}}}},
                                false,
                                "查无此人",
                                "",
                                ""});
                break;
            default:
                first_answer["code"] = 1;
                first_answer["message"] = "系统繁忙";
                list.push_back({id,
                                {{"responses", {{"queryPsnBaseInfoByCertno", first_answer}}}},
                                false,
                                "系统繁忙",
                                "",
                                ""});
                break;
        }
    }
    return list;
}

std::string scenario_body(const std::vector<Person>& list) {
    nlohmann::json body = nlohmann::json::object();
    for (const Person& person : list) {
        body[person.id_number] = person.scenario;
    }
    return body.dump();
}

// The tabs of one lane: its payment tab and its unit tab.
struct Lane {
    crawler::Tab payment;
    crawler::Tab unit;
};

struct Config {
    const char* name;
    bool window;
    bool started_by_hand;  // a browser the user started, without the program's start flags
};

void PrintTo(const Config& config, std::ostream* os) {
    *os << config.name;
}

class ParallelLookups : public ::testing::TestWithParam<Config> {
  protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<PortalStandIn>(); }
    static void TearDownTestSuite() { standin_.reset(); }

    void SetUp() override {
        if (GetParam().window) {
            if (!VirtualDisplay::available()) {
                GTEST_SKIP() << "Xvfb is not installed";
            }
            display_.emplace();
            ASSERT_FALSE(display_->name().empty());
            setenv("DISPLAY", display_->name().c_str(), 1);
        }
        standin_->control("reset", "{}");
        options_ = crawler::testing::test_launch_options(folder_);
        options_.headless = !GetParam().window;
        if (GetParam().started_by_hand) {
            crawler::testing::start_browser_by_hand(options_);
        }
        browser_.emplace(crawler::get_browser(options_));
    }

    void TearDown() override {
        if (browser_) {
            browser_->quit();
        }
    }

    // The lanes' tabs, opened as a batch opens them: each in a window of its own, at the
    // portal's entry address.
    std::vector<Lane> open_lanes(const PortalSettings& portal) const {
        std::vector<Lane> lanes;
        const std::string entry = portal.base_url();
        for (int lane = 0; lane < kLanes; ++lane) {
            crawler::Tab unit = crawler::open_window(entry, options_);
            lanes.push_back({crawler::open_window(entry, options_), std::move(unit)});
        }
        return lanes;
    }

    static inline std::unique_ptr<PortalStandIn> standin_;
    std::optional<VirtualDisplay> display_;
    crawler::testing::TempFolder folder_;
    crawler::LaunchOptions options_;
    std::optional<crawler::Browser> browser_;
};

TEST_P(ParallelLookups, EveryLaneGivesTheRightOutcomesAndSearchesEveryPersonOnce) {
    const PortalSettings portal = testing::test_portal(standin_->origin());
    const std::vector<Person> people = persons();
    standin_->control("scenarios", scenario_body(people));
    const std::vector<Lane> lanes = open_lanes(portal);

    std::vector<std::optional<QueryOutcome>> payment(people.size());
    std::vector<std::optional<QueryOutcome>> unit(people.size());
    std::vector<int> lane_of(people.size(), -1);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> lane_failed{false};
    std::vector<std::string> lane_errors(kLanes);
    // The lanes find their query pages at once, then all start together.
    std::latch ready(kLanes);
    std::optional<Clock::time_point> started;
    std::vector<std::thread> threads;
    for (int lane = 0; lane < kLanes; ++lane) {
        threads.emplace_back([&, lane] {
            const crawler::Tab& page = lanes[lane].payment;
            // As a batch does for its payment tab before the first person.
            crawler::wait_for_element(page, SEARCH_MENU_TEXT, portal.timings.poll_timeout,
                                      portal.timings.poll_tries);
            open_query_page_from_menu(page, SUB_MENU_TEXT, portal.timings, Wait());
            std::optional<crawler::Element> app_main;
            try {
                app_main = query_container(page, portal.timings, Wait());
            } catch (const std::exception&) {
                lane_failed = true;
            }
            ready.arrive_and_wait();
            if (lane == 0) {
                started = Clock::now();
            }
            if (!app_main) {
                return;
            }
            // What a lookup throws ends the lane and fails the test, as it ends a batch.
            try {
                for (std::size_t index = next++; index < people.size(); index = next++) {
                    lane_of[index] = lane;
                    const std::string& id = people[index].id_number;
                    payment[index] = handle_single_person(*browser_, page, *app_main, id, portal);
                    if (payment[index]->is_answer() &&
                        field_of(payment[index]->fields(), field::insurance_type) ==
                            std::string(kResidentScheme)) {
                        unit[index] =
                            handle_search_personal_info(*browser_, lanes[lane].unit, id, portal);
                    }
                }
            } catch (const std::exception& error) {
                lane_errors[lane] = error.what();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - *started).count();
    ASSERT_FALSE(lane_failed) << "a lane found no query page";
    for (int lane = 0; lane < kLanes; ++lane) {
        ASSERT_EQ(lane_errors[lane], "") << "lane " << lane;
    }

    std::map<int, int> persons_per_lane;
    for (std::size_t index = 0; index < people.size(); ++index) {
        const Person& person = people[index];
        ASSERT_TRUE(payment[index]) << person.id_number;
        const QueryOutcome& outcome = *payment[index];
        SCOPED_TRACE(person.id_number + " in lane " + std::to_string(lane_of[index]));
        ++persons_per_lane[lane_of[index]];
        EXPECT_EQ(outcome.is_answer(), person.success) << describe(outcome);
        EXPECT_FALSE(outcome.is_fault()) << describe(outcome);
        if (person.success) {
            EXPECT_EQ(field_of(outcome.fields(), field::full_name), person.name);
        } else {
            EXPECT_EQ(outcome.remark(), person.message);
        }
        EXPECT_EQ(standin_->searches("payment", person.id_number), 1);
        if (person.unit.empty()) {
            EXPECT_FALSE(unit[index]);
            EXPECT_EQ(standin_->searches("unit", person.id_number), 0);
        } else {
            ASSERT_TRUE(unit[index]);
            EXPECT_TRUE(unit[index]->is_answer()) << describe(*unit[index]);
            EXPECT_EQ(field_of(unit[index]->fields(), field::payment_unit), person.unit);
            EXPECT_EQ(standin_->searches("unit", person.id_number), 1);
        }
    }
    // Every lane took its share: none waited for another.
    EXPECT_EQ(persons_per_lane.size(), static_cast<std::size_t>(kLanes));
    std::printf("%s: %d persons in %d lanes in %.1f s\n", GetParam().name, kPersons, kLanes,
                seconds);
}

INSTANTIATE_TEST_SUITE_P(Browsers, ParallelLookups,
                         ::testing::Values(Config{"headless", false, false},
                                           Config{"window", true, false},
                                           Config{"headless_started_by_hand", false, true},
                                           Config{"window_started_by_hand", true, true}),
                         [](const ::testing::TestParamInfo<Config>& instance) {
                             return std::string(instance.param.name);
                         });

}  // namespace
}  // namespace tessel::services
