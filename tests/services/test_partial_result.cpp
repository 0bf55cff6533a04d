// The partial result that a batch keeps on disk while its tabs go on, through the engine's lane
// seam with a scripted portal: one tab takes no answer before its last person is on disk, even
// when a write is held up; four tabs go on while a write is held up; a stop or a page fault
// during a held-up write leaves every finished person on disk; and a job killed in the middle
// of its writes leaves a whole file with every row of its last completed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "support/partial_job.hpp"
#include "support/scripted_portal.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/platform/temporary_names.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/result_writer.hpp"

extern char** environ;

namespace tessel::services {
namespace {

namespace fs = std::filesystem;
using testing::partial_job_id;
using testing::partial_job_name;
using testing::ScriptedPortal;

// Bounds that only turn a hang into a failure.
constexpr auto kBound = std::chrono::seconds(30);

// Holds the result file's lock from a thread of its own, as the window does while it copies the
// partial result, so that the batch's writes wait meanwhile: a disk that has stopped keeping up.
class HeldResultFile {
  public:
    ~HeldResultFile() {
        release();
        if (holder_.joinable()) {
            holder_.join();
        }
    }

    // Holds the lock until released or `longest` has passed; returns once it is held.
    void hold(std::chrono::milliseconds longest) {
        std::promise<void> held;
        auto is_held = held.get_future();
        holder_ = std::thread([this, longest, held = std::move(held)]() mutable {
            const std::lock_guard file(result_file_lock());
            held.set_value();
            std::unique_lock lock(mutex_);
            released_by_timeout_ = !signal_.wait_for(lock, longest, [this] { return released_; });
        });
        is_held.wait();
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        signal_.notify_all();
    }
    // Whether the hold ended by its time running out, rather than by release.
    bool ran_out() {
        if (holder_.joinable()) {
            holder_.join();
        }
        return released_by_timeout_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool released_ = false;
    bool released_by_timeout_ = false;
    std::thread holder_;
};

// The rows of a partial result, also while the batch writes it: a write replaces the file whole,
// so a read sees one write whole. (Under the result file's lock, as the window copies it, the
// read would wait for the write held up.)
std::vector<PersonRecord> read_partial(const std::string& path) {
    return fs::exists(path) ? data::read_result_records(path) : std::vector<PersonRecord>{};
}

// Every row is the scripted answer for its person, in sheet order; returns the rows' positions.
std::vector<std::size_t> positions_of(const std::vector<PersonRecord>& rows) {
    std::vector<std::size_t> positions;
    for (const PersonRecord& row : rows) {
        const std::string& id = field_of(row, field::id_number);
        const std::size_t position = std::stoul(id.substr(10)) - 30'000'000;
        EXPECT_EQ(id, partial_job_id(position));
        EXPECT_EQ(field_of(row, field::full_name), partial_job_name(position)) << id;
        EXPECT_TRUE(positions.empty() || positions.back() < position) << id << " out of order";
        positions.push_back(position);
    }
    return positions;
}

std::vector<std::size_t> first_positions(std::size_t count) {
    std::vector<std::size_t> positions(count);
    for (std::size_t position = 0; position < count; ++position) {
        positions[position] = position;
    }
    return positions;
}

class PartialResult : public ::testing::Test {
  protected:
    BatchOptions job(std::size_t persons, int lanes, std::chrono::milliseconds lookup) {
        testing::script_partial_job(portal_, persons, lookup);
        BatchOptions batch;
        batch.input_path = (folder_.path() / "persons.xlsx").string();
        data::save_person_info(batch.input_path, testing::partial_job_sheet(persons));
        batch.output_path = (folder_.path() / "result.xlsx").string();
        batch.temp_output_path = (folder_.path() / "partial.xlsx").string();
        batch.parallel_tabs = lanes;
        batch.portal.timings.min_person_pause = Wait::Duration::zero();
        batch.portal.timings.max_person_pause = Wait::Duration::zero();
        return batch;
    }

    ScriptedPortal portal_;
    crawler::testing::TempFolder folder_;
};

class OneTabPartialResult : public PartialResult, public ::testing::WithParamInterface<int> {};

// With one tab, whenever a person is reported done the partial result already holds every
// person before, in sheet order: also right after a write was held up for a while, which the
// tab waits out before it takes its next answer, and also when the persons come faster than the
// writer's rest after a write (the tab waiting has the next write begin at once).
TEST_P(OneTabPartialResult, TakesNoAnswerBeforeItsLastPersonIsOnDisk) {
    constexpr std::size_t kPersons = 12;
    BatchOptions batch = job(kPersons, 1, std::chrono::milliseconds(GetParam()));
    HeldResultFile held;
    std::vector<std::size_t> on_disk_at_report(kPersons + 1);
    batch.progress_callback = [&](std::size_t done, std::size_t) {
        on_disk_at_report[done] = positions_of(read_partial(*batch.temp_output_path)).size();
        if (done == 4) {
            held.hold(std::chrono::milliseconds(400));
        }
    };

    portal_.run(batch);

    EXPECT_TRUE(held.ran_out());
    for (std::size_t done = 1; done <= kPersons; ++done) {
        EXPECT_GE(on_disk_at_report[done], done - 1) << "at person " << done;
    }
    EXPECT_EQ(positions_of(read_partial(*batch.temp_output_path)), first_positions(kPersons));
    EXPECT_EQ(data::read_result_records(batch.output_path),
              data::read_result_records(*batch.temp_output_path));
}

INSTANTIATE_TEST_SUITE_P(Lookups, OneTabPartialResult, ::testing::Values(100, 20),
                         [](const auto& param_info) {
                             return std::to_string(param_info.param) + "_ms";
                         });

// Four tabs look every person up while a write of the partial result is held up, and the
// partial result holds all of them once the write can go on.
TEST_F(PartialResult, FourTabsGoOnWhileAWriteIsHeldUp) {
    constexpr std::size_t kPersons = 40;
    BatchOptions batch = job(kPersons, 4, std::chrono::milliseconds(20));
    HeldResultFile held;
    batch.progress_callback = [&](std::size_t done, std::size_t) {
        if (done == 1) {
            held.hold(kBound);
        }
        if (done == kPersons) {
            held.release();
        }
    };

    portal_.run(batch);

    EXPECT_FALSE(held.ran_out()) << "the tabs waited for the held write";
    EXPECT_EQ(positions_of(read_partial(*batch.temp_output_path)), first_positions(kPersons));
    EXPECT_EQ(data::read_result_records(batch.output_path).size(), kPersons);
}

struct EndCase {
    const char* name;
    int lanes;
    // The write is held up from this person's report on, for a while.
    std::size_t held_from;
    // The batch is asked to stop a moment after the write is held up, once persons have been
    // answered meanwhile; otherwise the person after that one meets a page fault.
    bool stop;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class PartialResultAtTheEnd : public PartialResult,
                              public ::testing::WithParamInterface<EndCase> {};

// The batch ends (a stop, a page fault with one tab) while a write of the partial result is
// held up: the end waits for it and writes the rows finished since, so that the partial result
// holds exactly the persons reported done, whole.
TEST_P(PartialResultAtTheEnd, HoldsEveryPersonDone) {
    const EndCase& c = GetParam();
    constexpr std::size_t kPersons = 30;
    BatchOptions batch = job(kPersons, c.lanes, std::chrono::milliseconds(30));
    if (!c.stop) {
        portal_.answer(partial_job_id(c.held_from), ScriptedPortal::page_fault());
    }
    HeldResultFile held;
    std::mutex mutex;
    std::optional<std::chrono::steady_clock::time_point> stop_at;
    std::atomic<std::size_t> reported = 0;
    batch.progress_callback = [&](std::size_t done, std::size_t) {
        reported = std::max<std::size_t>(reported, done);
        if (done == c.held_from) {
            held.hold(std::chrono::milliseconds(600));
            const std::lock_guard lock(mutex);
            if (c.stop) {
                stop_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
            }
        }
    };
    batch.stop_checker = [&] {
        const std::lock_guard lock(mutex);
        return stop_at && std::chrono::steady_clock::now() >= *stop_at;
    };

    if (c.stop) {
        EXPECT_THROW(portal_.run(batch), InterruptedError);
    } else {
        EXPECT_THROW(portal_.run(batch), ContinueFetchError);
    }

    EXPECT_TRUE(held.ran_out());
    // With a stop, persons were answered after the write was held up: the end wrote them.
    ASSERT_GT(reported.load(), c.stop ? c.held_from : c.held_from - 1);
    const auto positions = positions_of(read_partial(*batch.temp_output_path));
    EXPECT_EQ(positions.size(), reported.load());
    if (c.lanes == 1) {
        EXPECT_EQ(positions, first_positions(reported));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, PartialResultAtTheEnd,
                         ::testing::Values(EndCase{"stop_in_one_tab", 1, 4, true},
                                           EndCase{"stop_in_four_tabs", 4, 4, true},
                                           EndCase{"page_fault_in_one_tab", 1, 5, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

pid_t start_job(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return child;
}

// Waits until the file at the path is written anew after `before`; the new time of its last
// change, or nothing when that takes longer than a busy machine could explain.
std::optional<fs::file_time_type> next_write(const fs::path& path,
                                             std::optional<fs::file_time_type> before) {
    const auto give_up = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < give_up) {
        std::error_code error;
        const auto changed = fs::last_write_time(path, error);
        if (!error && changed != before) {
            return changed;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
}

// Waits until a write of the file at the path is under way (its temporary file or scratch
// folder is there); false when that takes longer than a busy machine could explain.
bool write_under_way(const fs::path& path) {
    const auto give_up = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < give_up) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(path.parent_path(), error)) {
            if (platform::is_temporary_of(entry.path(), path)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

class KilledJob : public PartialResult, public ::testing::WithParamInterface<int> {};

// A job killed at a random moment in the middle of a write of its partial result, after an
// earlier write has ended, many times over: the partial result is whole each time and holds
// every row of that completed write (kept aside as a hard link at once), each row right and in
// sheet order; with one tab, the persons from the first on. The writer rests between its writes
// with four tabs, so the kill waits for the next write to begin.
TEST_P(KilledJob, LeavesEveryRowOfTheLastCompletedWrite) {
    constexpr std::size_t kPersons = 3000;
    constexpr int kKills = 12;
    const int lanes = GetParam();
    const fs::path sheet = folder_.path() / "persons.xlsx";
    data::save_person_info(sheet.string(), testing::partial_job_sheet(kPersons));
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_us(0, 10'000);
    std::uniform_int_distribution<int> writes_first(1, 3);

    for (int kill_number = 0; kill_number < kKills; ++kill_number) {
        const fs::path partial =
            folder_.path() / ("partial" + std::to_string(kill_number) + ".xlsx");
        const fs::path kept = folder_.path() / ("kept" + std::to_string(kill_number) + ".xlsx");
        const pid_t child = start_job({TESSEL_PARTIAL_JOB_TOOL, sheet.string(), partial.string(),
                                       std::to_string(lanes), "20"});
        std::optional<fs::file_time_type> seen;
        for (int write = writes_first(random); write > 0 && (seen = next_write(partial, seen));
             --write) {
        }
        const bool linked = seen && ::link(partial.c_str(), kept.c_str()) == 0;
        const bool writing = linked && write_under_way(partial);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(linked) << "no completed write seen before kill " << kill_number;
        ASSERT_TRUE(writing) << "no write begun before kill " << kill_number;

        std::vector<PersonRecord> left;
        ASSERT_NO_THROW(left = data::read_result_records(partial.string())) << kill_number;
        const auto kept_positions = positions_of(data::read_result_records(kept.string()));
        const auto left_positions = positions_of(left);
        ASSERT_FALSE(kept_positions.empty());
        ASSERT_LT(left_positions.size(), kPersons) << "the job ended before the kill";
        const std::set<std::size_t> on_disk(left_positions.begin(), left_positions.end());
        for (const std::size_t position : kept_positions) {
            EXPECT_TRUE(on_disk.count(position))
                << "person " << position << " lost at kill " << kill_number;
        }
        if (lanes == 1) {
            EXPECT_EQ(left_positions, first_positions(left_positions.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lanes, KilledJob, ::testing::Values(1, 4), [](const auto& param_info) {
    return std::to_string(param_info.param) + "_lanes";
});

}  // namespace
}  // namespace tessel::services
