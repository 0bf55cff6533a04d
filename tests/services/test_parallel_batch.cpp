// Batches that look persons up in several tabs at once, on the portal stand-in: the same
// result as with one tab, every person searched once through page faults, stops and
// resumptions, the busy back-off, and the second pass over failed persons.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/batch_fixture.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::services {
namespace {

using testing::EMPLOYEE;
using testing::Person;
using testing::Progress;
using testing::RESIDENT;
using testing::UNKNOWN;

constexpr const char* BUSY = "服务繁忙，请稍后重试";

// A scenario whose first answer comes after `delay_ms`, so that the tabs finish out of order.
std::string delayed(const char* scenario, int delay_ms) {
    std::string json = scenario;
    json.pop_back();
    return json + R"(, "responses": {"queryPsnBaseInfoByCertno": {"delayMs": )" +
           std::to_string(delay_ms) + "}}}";
}

std::string busy_answer() {
    return std::string(R"({"responses": {"queryPsnBaseInfoByCertno": {"code": -1, "message": ")") +
           BUSY + "\"}}}";
}

class ParallelBatch : public testing::BatchFixture {
  protected:
    // Twelve persons of every kind, two without ID number, answering after different delays.
    std::vector<std::pair<Person, std::string>> mixed_persons() const {
        const char* kinds[] = {RESIDENT, EMPLOYEE, UNKNOWN, nullptr,  RESIDENT, EMPLOYEE,
                               RESIDENT, UNKNOWN,  nullptr, EMPLOYEE, RESIDENT, RESIDENT};
        std::vector<std::pair<Person, std::string>> persons;
        for (int index = 0; index < 12; ++index) {
            if (!kinds[index]) {
                persons.push_back({{"无证件" + std::to_string(index), ""}, ""});
                continue;
            }
            persons.push_back({{"人" + std::to_string(index), id_number(index)},
                               delayed(kinds[index], (index * 137) % 400)});
        }
        return persons;
    }

    static std::string id_number(int index) {
        return "1101011990010100" + std::string(index < 10 ? "0" : "") + std::to_string(index);
    }

    // The result of the sheet `input` of `persons` looked up in one tab, each person searched
    // once, with the stand-in reset afterwards: the result that any number of tabs and faults
    // must give.
    std::vector<PersonRecord> one_tab_result(
        const std::vector<std::pair<Person, std::string>>& persons, const std::string& input) {
        BatchOptions one = options(input);
        handle_with_progress(one);
        auto result = data::read_result_records(one.output_path);
        expect_searched(persons, 1);
        standin_->control("reset", "{}");
        progress_.clear();
        return result;
    }

    // Each person with an ID number of the sheet searched exactly `times` times so far.
    void expect_searched(const std::vector<std::pair<Person, std::string>>& persons, int times) {
        for (const auto& [person, scenario] : persons) {
            if (!person.id_number.empty()) {
                EXPECT_EQ(standin_->searches("payment", person.id_number), times)
                    << person.id_number;
            }
        }
    }

    // Progress that counts positions one by one from the first report to the total.
    void expect_counting_progress(std::size_t total) {
        ASSERT_FALSE(progress_.empty());
        for (std::size_t index = 1; index < progress_.size(); ++index) {
            EXPECT_EQ(progress_[index].first, progress_[index - 1].first + 1) << index;
            EXPECT_EQ(progress_[index].second, total);
        }
        EXPECT_EQ(progress_.back().first, total);
    }

    // Runs the batch again after every page fault, continuing from its partial result and
    // last progress as the callers do, with the login set to `login` again each time, until it
    // completes.
    std::vector<PersonRecord> run_to_the_end(BatchOptions batch, const std::string& login,
                                             int& endings) {
        for (;;) {
            try {
                handle_with_progress(batch);
                return data::read_result_records(batch.output_path);
            } catch (const ContinueFetchError&) {
            }
            if (++endings > 20) {
                throw std::runtime_error("the job does not come to an end");
            }
            batch.processed_people = data::read_result_records(*batch.temp_output_path);
            batch.processed_count = static_cast<long long>(progress_.back().first);
            standin_->control("login", login);
        }
    }
};

TEST_F(ParallelBatch, ThreeTabsGiveTheResultOfOne) {
    const auto persons = mixed_persons();
    const std::string input = person_sheet(persons);
    const auto expected = one_tab_result(persons, input);
    ASSERT_EQ(expected.size(), 10u);
    person_sheet(persons);
    BatchOptions three = options(input);
    three.parallel_tabs = 3;
    EXPECT_EQ(handle_with_progress(three), three.output_path);

    EXPECT_EQ(data::read_result_records(three.output_path), expected);
    EXPECT_EQ(data::read_result_records(*three.temp_output_path), expected);
    expect_searched(persons, 1);
    EXPECT_EQ(progress_.front(), (std::pair<std::size_t, std::size_t>{0, 12}));
    expect_counting_progress(12);
}

// The login runs out after every few searches while three tabs search: each page fault ends
// the batch, and the resumed batches look every person up exactly once in all.
TEST_F(ParallelBatch, PageFaultsAndResumptionsLookEveryPersonUpOnce) {
    const auto persons = mixed_persons();
    const std::string input = person_sheet(persons);
    const std::string login = R"({"required": true, "loggedIn": true, "expireAfterSearches": 3})";
    standin_->control("login", login);
    BatchOptions batch = options(input);
    batch.parallel_tabs = 3;
    int endings = 0;
    const auto result = run_to_the_end(batch, login, endings);

    EXPECT_GE(endings, 2);
    expect_searched(persons, 1);
    std::vector<std::string> ids;
    for (const auto& [person, scenario] : persons) {
        if (!person.id_number.empty()) {
            ids.push_back(person.id_number);
        }
    }
    EXPECT_EQ(column(result, field::id_number), ids);
    EXPECT_EQ(column(result, field::full_name)[0], "居民甲");
    EXPECT_EQ(column(result, field::remark)[2], "查无此人");
}

// Whether the stand-in holds a call of `api` for the ID number without an answer.
bool holds_call(const testing::PortalStandIn& standin, const std::string& api,
                const std::string& id_number) {
    for (const auto& call : nlohmann::json::parse(standin.query("requests"))) {
        if (call.value("api", "") == api && call.value("certno", "") == id_number &&
            call["status"].is_null()) {
            return true;
        }
    }
    return false;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct FaultedTabsCase {
    const char* name;
    // The sheet positions whose first search the portal holds and then answers with HTTP 500.
    std::vector<std::size_t> faulting;
};

void PrintTo(const FaultedTabsCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultedTabs : public ParallelBatch, public ::testing::WithParamInterface<FaultedTabsCase> {};

// Page faults in three tabs while the others work. The first tab to fault opens its own fresh
// tab at once while a spare is prepared on the query page, later ones take the spare; each goes
// on with the person again. The result is the one-tab result, each faulted person searched
// twice and everybody else once, and once the batch is done no spare is left open beside the
// lanes' tabs.
TEST_P(FaultedTabs, CostTheirTabAFreshStartOnlyAndNoSpareOutlivesTheBatch) {
    const std::vector<std::size_t>& faulting = GetParam().faulting;
    auto persons = mixed_persons();
    const std::string input = person_sheet(persons);
    const auto expected = one_tab_result(persons, input);
    const auto answered = persons;
    for (const std::size_t index : faulting) {
        persons[index].second =
            R"({"responses": {"queryPsnBaseInfoByCertno": {"status": 500, "noResponse": true}}})";
    }
    person_sheet(persons);
    const auto log = folder_.path() / "tessel.log";
    open_diagnostic_log(log);
    BatchOptions three = options(input);
    three.parallel_tabs = 3;
    // Each faulting person's held search fails once the scenario answers the next search.
    std::thread fault([&] {
        for (const std::size_t index : faulting) {
            const std::string& id = persons[index].first.id_number;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!holds_call(*standin_, "queryPsnBaseInfoByCertno", id) &&
                   std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            standin_->control("scenarios", "{\"" + id + "\": " + answered[index].second + "}");
            standin_->control("answer",
                              R"({"api": "queryPsnBaseInfoByCertno", "certno": ")" + id + "\"}");
        }
    });
    handle_with_progress(three);
    fault.join();

    EXPECT_EQ(data::read_result_records(three.output_path), expected);
    for (std::size_t index = 0; index < persons.size(); ++index) {
        const std::string& id = persons[index].first.id_number;
        if (!id.empty()) {
            const bool faulted =
                std::find(faulting.begin(), faulting.end(), index) != faulting.end();
            EXPECT_EQ(standin_->searches("payment", id), faulted ? 2 : 1) << id;
        }
    }
    expect_counting_progress(12);
    const std::string logged = read_file(log);
    const auto count = [&logged](const std::string& text) {
        std::size_t found = 0;
        for (auto at = logged.find(text); at != std::string::npos; at = logged.find(text, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count("交回重查"), faulting.size()) << logged;
    EXPECT_EQ(count("页面已重新打开，继续查询"), faulting.size()) << logged;
    EXPECT_EQ(
        crawler::testing::tabs_where(browser_->browser(), "location.hash.includes('paymentQuery')")
            .size(),
        3u)
        << "the lanes' payment tabs, and no spare";
}

INSTANTIATE_TEST_SUITE_P(InThreeTabs, FaultedTabs,
                         ::testing::Values(FaultedTabsCase{"OnePerson", {4}},
                                           FaultedTabsCase{"ThreePersonsOneAfterAnother",
                                                           {1, 2, 5}}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// A burst of page faults across the tabs (a portal that answers every search with a gateway's
// HTTP 502 for a while): once most of the tabs' latest lookups faulted, the batch ends with the
// page fault instead of every tab opening afresh again and again, and the continuation on the
// portal come back gives the one-tab result, each person searched once more than faulted.
TEST_F(ParallelBatch, ABurstOfPageFaultsAcrossTheTabsEndsTheBatch) {
    const auto persons = mixed_persons();
    const std::string input = person_sheet(persons);
    const auto expected = one_tab_result(persons, input);
    person_sheet(persons);
    const auto log = folder_.path() / "tessel.log";
    open_diagnostic_log(log);
    standin_->control("settings", R"({"faults": {"pageFaultShare": 1, "seed": 7}})");
    BatchOptions three = options(input);
    three.parallel_tabs = 3;
    EXPECT_THROW(handle_with_progress(three), ContinueFetchError);
    const auto drawn =
        nlohmann::json::parse(standin_->query("faults")).at("pageFault").at("payment");
    int faulted = 0;
    for (const auto& [id, count] : drawn.items()) {
        faulted += count.get<int>();
    }
    // Five of the three tabs' six latest lookups, and the searches under way then.
    EXPECT_GE(faulted, 5);
    EXPECT_LE(faulted, 7);
    EXPECT_NE(read_file(log).find("门户可能暂时不可用"), std::string::npos) << read_file(log);

    standin_->control("settings", R"({"faults": {"pageFaultShare": 0}})");
    int endings = 0;
    three.processed_people = data::read_result_records(*three.temp_output_path);
    three.processed_count = static_cast<long long>(progress_.back().first);
    EXPECT_EQ(run_to_the_end(three, R"({"required": false})", endings), expected);
    EXPECT_EQ(endings, 0);
    for (const auto& [person, scenario] : persons) {
        if (!person.id_number.empty()) {
            EXPECT_EQ(standin_->searches("payment", person.id_number),
                      1 + drawn.value(person.id_number, 0))
                << person.id_number;
        }
    }
}

// A stop ends every tab at once: the persons under way get no row, the partial result holds
// exactly the persons done, and the continuation looks up everyone else, so every row is
// written once and nobody done is searched again.
TEST_F(ParallelBatch, AStopEndsEveryTabAndKeepsThePersonsDone) {
    const auto persons = mixed_persons();
    const std::string input = person_sheet(persons);
    BatchOptions batch = options(input);
    batch.parallel_tabs = 3;
    std::atomic<bool> stop = false;
    batch.progress_callback = [this, &stop](std::size_t done, std::size_t total) {
        progress_.emplace_back(done, total);
        stop = stop || done >= 3;
    };
    batch.stop_checker = [&stop] { return stop.load(); };
    EXPECT_THROW(handle_with_progress(batch), InterruptedError);

    const auto partial = data::read_result_records(*batch.temp_output_path);
    EXPECT_GE(partial.size(), 2u);
    std::set<std::string> done;
    for (const PersonRecord& row : partial) {
        done.insert(field_of(row, field::id_number));
    }
    EXPECT_EQ(done.size(), partial.size());

    batch.stop_checker = nullptr;
    batch.progress_callback = [this](std::size_t finished, std::size_t total) {
        progress_.emplace_back(finished, total);
    };
    batch.processed_people = partial;
    batch.processed_count = static_cast<long long>(progress_.back().first);
    progress_.clear();
    handle_with_progress(batch);
    EXPECT_EQ(data::read_result_records(batch.output_path).size(), 10u);
    for (const auto& [person, scenario] : persons) {
        if (person.id_number.empty()) {
            continue;
        }
        const int searched = standin_->searches("payment", person.id_number);
        if (done.count(person.id_number)) {
            EXPECT_EQ(searched, 1) << person.id_number;
        } else {
            EXPECT_GE(searched, 1) << person.id_number;
            EXPECT_LE(searched, 2) << person.id_number;
        }
    }
}

// Two busy answers in a row drop one tab, down to one; the busy persons keep the message as
// their remark.
TEST_F(ParallelBatch, BusyAnswersDropTabsDownToOne) {
    std::vector<std::pair<Person, std::string>> persons;
    for (int index = 0; index < 8; ++index) {
        persons.push_back({{"人" + std::to_string(index), id_number(index)}, busy_answer()});
    }
    BatchOptions batch = options(person_sheet(persons));
    batch.parallel_tabs = 3;
    handle_with_progress(batch);

    EXPECT_EQ(statuses_,
              (std::vector<std::string>{"正在查询，请稍候...", "门户繁忙，并行查询减为 2 个页面",
                                        "门户繁忙，并行查询减为 1 个页面"}));
    const auto result = data::read_result_records(batch.output_path);
    EXPECT_EQ(column(result, field::remark), std::vector<std::string>(8, BUSY));
    expect_searched(persons, 1);
}

// The second pass hands the whole result to a batch that retries the failed rows: exactly the
// failed persons are searched again, their new rows stand where the old ones stood, and every
// other row stays as it was.
TEST_F(ParallelBatch, TheSecondPassReplacesOnlyTheFailedRows) {
    auto persons = mixed_persons();
    persons[1].second = busy_answer();
    persons[10].second = busy_answer();
    BatchOptions first = options(person_sheet(persons));
    first.parallel_tabs = 2;
    handle_with_progress(first);
    const auto before = data::read_result_records(first.output_path);
    ASSERT_EQ(count_failed(before), 2u);

    persons[1].second = RESIDENT;
    persons[10].second = EMPLOYEE;
    standin_->control("scenarios", "{\"" + persons[1].first.id_number + "\": " + RESIDENT + ", \"" +
                                       persons[10].first.id_number + "\": " + EMPLOYEE + "}");
    BatchOptions retry = options(first.input_path);
    retry.parallel_tabs = 2;
    retry.processed_people = before;
    retry.processed_count = 12;
    retry.retry_failed = true;
    handle_with_progress(retry);

    const auto after = data::read_result_records(retry.output_path);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t row = 0; row < after.size(); ++row) {
        const std::string& id = field_of(before[row], field::id_number);
        EXPECT_EQ(field_of(after[row], field::id_number), id) << row;
        if (id == persons[1].first.id_number) {
            EXPECT_EQ(field_of(after[row], field::full_name), "居民甲");
            EXPECT_EQ(field_of(after[row], field::remark), "");
        } else if (id == persons[10].first.id_number) {
            EXPECT_EQ(field_of(after[row], field::full_name), "职工乙");
        } else {
            EXPECT_EQ(after[row], before[row]) << row;
        }
    }
    EXPECT_EQ(standin_->searches("payment", persons[1].first.id_number), 2);
    EXPECT_EQ(standin_->searches("payment", persons[10].first.id_number), 2);
    EXPECT_EQ(standin_->searches("payment", persons[0].first.id_number), 1);
}

}  // namespace
}  // namespace tessel::services
