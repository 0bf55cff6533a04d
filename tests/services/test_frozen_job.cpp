// The program and its browser frozen together (SIGSTOP, then SIGCONT), as when the computer
// sleeps or hangs, in Debian's Chromium on the portal stand-in. Every wait that ran out while
// nothing could run is a page fault, never an answer about a person nor the end of the job:
//
// - tessel-query --auto-resume with three tabs and the program's own time-outs, frozen for
//   longer than the command time-out and its margin (see kProgramFreeze): the job completes in
//   that one call, every row right and written once;
// - the engine's batch in this test program, with its time-outs shrunk, frozen while a
//   command of a lookup is under way and while a search waits for the portal's answers.
//
// The browser is stopped a moment before the program, so that the program has a command or a
// wait under way when it stops; both are let go together.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <csignal>

#include <nlohmann/json.hpp>

#include "support/background_run.hpp"
#include "support/batch_fixture.hpp"
#include "support/engine_fixture.hpp"
#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/person_query.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::RESIDENT;
using testing::scenarios;

using Seconds = std::chrono::seconds;

// tessel-query's command time-out is 30 s and a wait counts as held up 5 s past its deadline:
// a 40 s freeze makes a command under way at its start run out held up, as every lookup's
// wait does, which is what ended the job before. The portal's answer is awaited 120 s, which
// the freeze does not reach: that wait is frozen with the shrunk time-outs below.
constexpr Seconds kProgramFreeze{40};
// Past the shrunk time-outs and the margin.
constexpr Seconds kBatchFreeze{10};

// The process group of the browser on the port: all of its processes.
pid_t browser_group(int port) {
    crawler::LaunchOptions options;
    options.port = port;
    return ::getpgid(static_cast<pid_t>(crawler::get_browser(options).process_id()));
}

// Freezes the browser's processes at once and the process a moment later, for `freeze`, then
// lets both go, from a shell of its own (so that it runs on while this process is stopped);
// `done` is created once both run again.
void freeze_together(pid_t browser, long process, Seconds freeze,
                     const std::filesystem::path& done) {
    ASSERT_EQ(::kill(-browser, SIGSTOP), 0);
    const std::string script = "( sleep 1; kill -STOP " + std::to_string(process) + "; sleep " +
                               std::to_string(freeze.count()) + "; kill -CONT -" +
                               std::to_string(browser) + "; kill -CONT " + std::to_string(process) +
                               "; touch '" + done.string() + "' ) >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(script.c_str()), 0);
}

// Waits, bounded, until the file is there.
bool wait_for_file(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string id_of(int test, int position) {
    return "1101011990" + std::to_string(40000000 + test * 100 + position);
}

// ---- tessel-query with the program's own time-outs ----

class FrozenProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<testing::PortalStandIn>(); }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override { standin_->control("reset", "{}"); }
    void TearDown() override { crawler::quit_browser_at(port_); }

    int total_searches() const {
        const auto counters = nlohmann::json::parse(standin_->query("counters"));
        int total = 0;
        for (const auto& [id, count] : counters.at("payment").items()) {
            total += count.get<int>();
        }
        return total;
    }

    static inline std::unique_ptr<testing::PortalStandIn> standin_;
    crawler::testing::TempFolder folder_;
    const int port_ = crawler::testing::free_port();
};

TEST_F(FrozenProgram, ThreeTabsFrozenWithTheBrowserCompleteInOneAutoResumeCall) {
    constexpr int kPersons = 12;
    std::vector<PersonRecord> sheet;
    for (int position = 0; position < kPersons; ++position) {
        sheet.push_back({{field::full_name, "人"}, {field::id_number, id_of(0, position)}});
        standin_->control(
            "scenarios",
            scenarios(id_of(0, position), R"({"kind": "resident", "name": "居民甲", "responses":)"
                                          R"( {"queryPsnBaseInfoByCertno": {"delayMs": 300}}})"));
    }
    const std::string input = (folder_.path() / "persons.xlsx").string();
    const std::string output = (folder_.path() / "result.xlsx").string();
    data::save_person_info(input, sheet);
    const testing::BackgroundRun job(
        TESSEL_QUERY_PROGRAM, folder_.path(),
        "--headless --port " + std::to_string(port_) + " --portal-origin " + standin_->origin() +
            " --input '" + input + "' --output '" + output + "' --tabs 3 --auto-resume");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (total_searches() < 3) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << job.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto done = folder_.path() / "thawed";
    freeze_together(browser_group(port_), job.pid(), kProgramFreeze, done);
    ASSERT_TRUE(wait_for_file(done));

    ASSERT_EQ(job.status(), 0) << job.err();
    // The tabs get over the freeze within the batch, or the batch ends with its page fault and
    // the one automatic start goes on: one freeze, one continuation at the most.
    const std::string& err = job.err();
    const auto continued = err.find("自动继续查询");
    EXPECT_TRUE(continued == std::string::npos ||
                err.find("自动继续查询", continued + 1) == std::string::npos)
        << err;
    const auto rows = data::read_result_records(output);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons)) << job.err();
    int searched_again = 0;
    for (int position = 0; position < kPersons; ++position) {
        SCOPED_TRACE(position);
        const PersonRecord& row = rows[static_cast<std::size_t>(position)];
        EXPECT_EQ(field_of(row, field::id_number), id_of(0, position));
        EXPECT_EQ(field_of(row, field::full_name), "居民甲");
        EXPECT_EQ(field_of(row, field::remark), "");
        const int searches = standin_->searches("payment", id_of(0, position));
        EXPECT_GE(searches, 1);
        searched_again += searches - 1;
    }
    EXPECT_LE(searched_again, 3) << "only the persons under way in the three tabs";
}

// ---- the engine's batch with its time-outs shrunk ----

enum class Moment { in_a_command, in_the_response_wait };

struct FreezeCase {
    const char* name;
    Moment moment;
    int tabs;
};

void PrintTo(const FreezeCase& c, std::ostream* os) {
    *os << c.name;
}

int batch_test_index = 0;

class FrozenBatch : public testing::BatchFixture, public ::testing::WithParamInterface<FreezeCase> {
  protected:
    void SetUp() override {
        BatchFixture::SetUp();
        ++batch_test_index;
    }
    void TearDown() override {
        if (watcher_.joinable()) {
            watcher_.join();
        }
    }

    std::string id(int position) const { return id_of(batch_test_index, position); }

    bool held(const std::string& id_number) const {
        return standin_->has_call("queryPsnBaseInfoByCertno", id_number, std::nullopt);
    }

    std::thread watcher_;
    std::atomic<std::size_t> done_ = 0;
};

TEST_P(FrozenBatch, EveryWaitThatRanOutIsAPageFaultAndEveryRowIsRightOnce) {
    const FreezeCase& c = GetParam();
    constexpr int kPersons = 5;
    constexpr int kStruck = 1;
    std::vector<std::pair<testing::Person, std::string>> persons;
    for (int position = 0; position < kPersons; ++position) {
        persons.push_back({{"人", id(position)}, RESIDENT});
    }
    const std::string input = person_sheet(persons);
    BatchOptions batch = options(input);
    batch.parallel_tabs = c.tabs;
    batch.person_faults = std::make_shared<PersonFaults>();
    batch.portal.timings.command_timeout = 3s;
    // A browser let go after a freeze takes a few seconds to catch up with its tabs: a shorter
    // wait for its answer would take it for lost.
    batch.portal.timings.browser_answer_timeout = 6s;
    batch.portal.timings.response_timeout = 4s;
    const auto report = batch.progress_callback;
    batch.progress_callback = [this, report](std::size_t done, std::size_t total) {
        report(done, total);
        done_ = done;
    };
    const auto thawed = folder_.path() / "thawed";
    const pid_t browser = ::getpgid(static_cast<pid_t>(browser_->browser().process_id()));
    const std::string struck = id(kStruck);
    if (c.moment == Moment::in_the_response_wait) {
        standin_->control(
            "scenarios",
            scenarios(struck, R"({"kind": "resident", "name": "居民甲", "responses":)"
                              R"( {"queryPsnBaseInfoByCertno": {"noResponse": true}}})"));
    }
    watcher_ = std::thread([&, this] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < give_up) {
            const bool ready = c.moment == Moment::in_a_command ? done_ >= 1 : held(struck);
            if (ready) {
                if (c.moment == Moment::in_the_response_wait) {
                    // The answer comes while the browser is stopped: it finds the search given
                    // up once the program runs again.
                    standin_->control("scenarios", scenarios(struck, RESIDENT));
                }
                freeze_together(browser, ::getpid(), kBatchFreeze, thawed);
                if (c.moment == Moment::in_the_response_wait) {
                    standin_->control("answer", R"({"api": "queryPsnBaseInfoByCertno"})");
                }
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // The job as the callers' automatic start runs it.
    int batches = 1;
    for (; batches <= 5; ++batches) {
        try {
            EXPECT_EQ(handle_with_progress(batch), batch.output_path);
            break;
        } catch (const ContinueFetchError&) {
            batch.processed_people = data::load_result_records(*batch.temp_output_path);
            batch.processed_count = static_cast<long long>(done_);
        }
    }
    ASSERT_TRUE(wait_for_file(thawed));
    // One freeze ends one batch at the most: the next one goes on.
    EXPECT_LE(batches, 2);

    const auto rows = data::load_result_records(batch.output_path);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPersons));
    int searched_again = 0;
    for (int position = 0; position < kPersons; ++position) {
        SCOPED_TRACE(position);
        const PersonRecord& row = rows[static_cast<std::size_t>(position)];
        EXPECT_EQ(field_of(row, field::id_number), id(position));
        EXPECT_EQ(field_of(row, field::full_name), "居民甲");
        EXPECT_EQ(field_of(row, field::remark), "");
        searched_again += standin_->searches("payment", id(position)) - 1;
    }
    if (c.moment == Moment::in_the_response_wait) {
        EXPECT_EQ(standin_->searches("payment", struck), 2);
    }
    EXPECT_LE(searched_again, c.tabs) << "only the persons under way";
    // A freeze is no fault of a person's: two more faults do not give anyone up, as they would
    // a person with one fault counted already.
    for (int position = 0; position < kPersons; ++position) {
        const auto at = static_cast<std::size_t>(position);
        const auto now = PersonFaults::Clock::now();
        batch.person_faults->gives_up(at, id(position), true, now);
        EXPECT_FALSE(batch.person_faults->gives_up(at, id(position), true, now)) << position;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, FrozenBatch,
    ::testing::Values(FreezeCase{"one_tab_in_a_command", Moment::in_a_command, 1},
                      FreezeCase{"three_tabs_in_a_command", Moment::in_a_command, 3},
                      FreezeCase{"one_tab_in_the_response_wait", Moment::in_the_response_wait, 1}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace tessel::services
