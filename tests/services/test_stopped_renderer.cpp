// A tab whose renderer stops answering (its process stopped with SIGSTOP, as a page that hangs),
// in Debian's Chromium on the portal stand-in, with the command time-out shrunk: in a search,
// on the tab's way to the query page, and in the pause between two persons. The browser itself
// answers, so the command that goes unanswered is a page fault of that tab: with one tab the
// batch ends with it and the job's next batch (as the automatic start runs it) goes on in a
// fresh tab; with three the lane takes a spare or fresh tabs and the batch goes on. Every row is
// right and written once; only a person whose search was under way is searched again. The
// renderers stay stopped until the test ends, but for one that stops for a few seconds while
// the result is read: a lookup that went unanswered meanwhile is a page fault too, not an
// element missing from the page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/batch_fixture.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/person_query.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::RESIDENT;
using testing::scenarios;

constexpr int kPersons = 5;
// The person in whose search, or after whose lookup, the renderer stops.
constexpr int kStruck = 1;
constexpr const char* FIRST_CALL_HELD =
    R"({"kind": "resident", "name": "居民甲", "responses": {"queryPsnBaseInfoByCertno": {"noResponse": true}}})";

// ID numbers of their own for each test, so that a page left open by an earlier test never
// passes for one of this test's.
int test_index = 0;

std::string id_of(int position) {
    return "1101011990" + std::to_string(30000000 + test_index * 100 + position);
}

enum class Moment {
    in_a_search,
    on_the_way_to_the_query_page,
    in_the_pause,
    // Stopped for a few seconds, then let go, while the lookup waits for the result to show:
    // the page answers again before the lookup ends.
    for_a_while_as_the_result_is_read,
};

struct StopCase {
    const char* name;
    Moment moment;
    int tabs;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

// A payment query page whose ID field holds the ID number.
std::string page_showing(const std::string& id_number) {
    return "(() => { const f = document.querySelector('.idcard-input input');"
           " return !!f && f.value === '" +
           id_number + "' && location.hash.includes('paymentQuery'); })()";
}

class StoppedRenderer : public testing::BatchFixture,
                        public ::testing::WithParamInterface<StopCase> {
  protected:
    void SetUp() override {
        BatchFixture::SetUp();
        ++test_index;
    }
    void TearDown() override {
        if (watcher_.joinable()) {
            watcher_.join();
        }
        const std::lock_guard lock(stopped_mutex_);
        for (const long process : stopped_) {
            ::kill(static_cast<pid_t>(process), SIGCONT);
        }
    }

    bool held(const std::string& id_number) const {
        return standin_->has_call("queryPsnBaseInfoByCertno", id_number, std::nullopt);
    }

    // The page targets of the browser now.
    std::set<std::string> page_targets() const {
        std::set<std::string> targets;
        for (const auto& tab : crawler::testing::tabs_where(browser_->browser(), "true")) {
            targets.insert(tab.target_id());
        }
        return targets;
    }

    // Beside the batch: once `ready` holds, stops the renderer of the one tab that makes
    // `expression` true (among the tabs not in `passed_over`), then runs `after`. With
    // `before`, which runs once the renderer is known, the renderer is stopped after it, for a
    // few seconds only.
    void stop_when(std::function<bool()> ready, std::string expression,
                   std::function<void()> after = {}, std::set<std::string> passed_over = {},
                   std::function<void()> before = {}) {
        watcher_ = std::thread([this, ready = std::move(ready), expression = std::move(expression),
                                after = std::move(after), passed_over = std::move(passed_over),
                                before = std::move(before)] {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (std::chrono::steady_clock::now() < give_up) {
                if (ready()) {
                    for (const auto& tab :
                         crawler::testing::tabs_where(browser_->browser(), expression)) {
                        if (passed_over.count(tab.target_id()) == 0) {
                            const long renderer = crawler::testing::renderer_process(tab);
                            if (before) {
                                before();
                            }
                            stop(renderer);
                            if (before) {
                                std::this_thread::sleep_for(std::chrono::seconds(5));
                                ::kill(static_cast<pid_t>(renderer), SIGCONT);
                            }
                            if (after) {
                                after();
                            }
                            return;
                        }
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }

    void stop(long process) {
        ASSERT_EQ(::kill(static_cast<pid_t>(process), SIGSTOP), 0);
        const std::lock_guard lock(stopped_mutex_);
        stopped_.push_back(process);
    }

    bool stopped_one() {
        const std::lock_guard lock(stopped_mutex_);
        return !stopped_.empty();
    }

    // The job as the window's automatic start runs it: after each page fault the next batch
    // continues what the job has written. Gives the number of batches.
    int run_job(BatchOptions batch) {
        for (int batches = 1; batches <= 5; ++batches) {
            try {
                EXPECT_EQ(handle_with_progress(batch), batch.output_path);
                return batches;
            } catch (const ContinueFetchError&) {
                if (std::filesystem::exists(*batch.temp_output_path)) {
                    batch.processed_people = data::load_result_records(*batch.temp_output_path);
                }
                batch.processed_count = static_cast<long long>(done_);
            }
        }
        ADD_FAILURE() << "the job did not complete in 5 batches";
        return 0;
    }

    std::thread watcher_;
    std::mutex stopped_mutex_;
    std::vector<long> stopped_;
    std::atomic<std::size_t> done_ = 0;
};

TEST_P(StoppedRenderer, IsAPageFaultOfThatTabAndEveryRowIsRightOnce) {
    const StopCase& c = GetParam();
    std::vector<std::pair<testing::Person, std::string>> persons;
    for (int position = 0; position < kPersons; ++position) {
        persons.push_back({{"人" + std::to_string(position), id_of(position)}, RESIDENT});
    }
    const std::string input = person_sheet(persons);
    BatchOptions batch = options(input);
    batch.parallel_tabs = c.tabs;
    batch.person_faults = std::make_shared<PersonFaults>();
    batch.portal.timings.command_timeout = 3s;
    batch.portal.timings.browser_answer_timeout = 2s;
    batch.portal.timings.response_timeout = 5s;
    const auto report = batch.progress_callback;
    batch.progress_callback = [this, report](std::size_t done, std::size_t total) {
        report(done, total);
        done_ = done;
    };

    const std::string struck = id_of(kStruck);
    switch (c.moment) {
        case Moment::in_a_search:
            standin_->control("scenarios", scenarios(struck, FIRST_CALL_HELD));
            stop_when([this, struck] { return held(struck); }, page_showing(struck),
                      [this, struck] {
                          standin_->control("answer", R"({"api": "queryPsnBaseInfoByCertno"})");
                          standin_->control("scenarios", scenarios(struck, RESIDENT));
                      });
            break;
        case Moment::on_the_way_to_the_query_page:
            // The first tab of the batch waits between its two login checks; fewer tries of the
            // waits on the way, which a page that does not answer runs out one after another.
            batch.portal.timings.login_wait = 3s;
            batch.portal.timings.poll_tries = 5;
            stop_when([] { return true; },
                      "location.href.startsWith('" + standin_->origin() +
                          "') && document.readyState === 'complete'",
                      {}, page_targets());
            break;
        case Moment::for_a_while_as_the_result_is_read: {
            // The result shows a second after the answers, within the lookup's wait for it;
            // the stop outlasts that wait and ends before the lookup has done.
            batch.portal.timings.lookup_timeout = 3s;
            standin_->control(
                "scenarios",
                scenarios(struck,
                          R"({"kind": "resident", "name": "居民甲",)"
                          R"( "render": {"resultLateMs": 1000},)"
                          R"( "responses": {"queryUrbmiClctDetl": {"noResponse": true}}})"));
            const auto second_call_held = [this, struck] {
                return standin_->has_call("queryUrbmiClctDetl", struck, std::nullopt);
            };
            stop_when(second_call_held, page_showing(struck), {}, {}, [this, struck] {
                standin_->control("scenarios", scenarios(struck, RESIDENT));
                standin_->control("answer", R"({"api": "queryUrbmiClctDetl"})");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
            break;
        }
        case Moment::in_the_pause: {
            // The other tabs' first persons wait for their answers until the stop, so the first
            // person done is the struck one, and its tab pauses before its next person.
            for (int position = kStruck + 1; position < kStruck + c.tabs; ++position) {
                standin_->control("scenarios", scenarios(id_of(position), FIRST_CALL_HELD));
            }
            batch.portal.timings.min_person_pause = 2s;
            batch.portal.timings.max_person_pause = 2s;
            stop_when([this] { return done_ >= kStruck + 1; }, page_showing(struck),
                      [this, tabs = c.tabs] {
                          for (int position = kStruck + 1; position < kStruck + tabs; ++position) {
                              standin_->control("scenarios", scenarios(id_of(position), RESIDENT));
                          }
                          if (tabs > 1) {
                              standin_->control("answer", R"({"api": "queryPsnBaseInfoByCertno"})");
                          }
                      });
            break;
        }
    }

    const int batches = run_job(batch);
    ASSERT_TRUE(stopped_one());
    EXPECT_EQ(batches, c.tabs == 1 ? 2 : 1);
    const auto rows = data::load_result_records(batch.output_path);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    for (int position = 0; position < kPersons; ++position) {
        SCOPED_TRACE(position);
        const PersonRecord& row = rows[static_cast<std::size_t>(position)];
        EXPECT_EQ(field_of(row, field::id_number), id_of(position));
        EXPECT_EQ(field_of(row, field::full_name), "居民甲");
        EXPECT_EQ(field_of(row, field::insurance_type), "城乡居民基本医疗保险");
        EXPECT_EQ(field_of(row, field::remark), "");
        const bool searched_again =
            position == kStruck && (c.moment == Moment::in_a_search ||
                                    c.moment == Moment::for_a_while_as_the_result_is_read);
        EXPECT_EQ(standin_->searches("payment", id_of(position)), searched_again ? 2 : 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StoppedRenderer,
    ::testing::Values(StopCase{"one_tab_in_a_search", Moment::in_a_search, 1},
                      StopCase{"three_tabs_in_a_search", Moment::in_a_search, 3},
                      StopCase{"one_tab_on_the_way_to_the_query_page",
                               Moment::on_the_way_to_the_query_page, 1},
                      StopCase{"one_tab_in_the_pause", Moment::in_the_pause, 1},
                      StopCase{"three_tabs_in_the_pause", Moment::in_the_pause, 3},
                      StopCase{"one_tab_for_a_while_as_the_result_is_read",
                               Moment::for_a_while_as_the_result_is_read, 1}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace tessel::services
