// Jobs on the sheets staff make: tessel-query on the portal stand-in looks up exactly the ID
// numbers the sheet holds as text (or as numbers of 15 digits), never the numbers that lost
// digits, whose rows keep the sheet's data with a remark; a sheet without ID numbers and a
// workbook with an opening password are refused before any lookup. Then the rows of ID numbers
// stored as numbers through a continuation and a second pass, with the engine's batch on a
// scripted portal.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include "../data/fixtures/sheet_cases.hpp"
#include "support/engine_fixture.hpp"
#include "support/scripted_portal.hpp"
#include "tessel_analyzer/data/id_number.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using test::SheetCase;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The ID numbers of the rows, those kept as stored as numbers apart.
struct WrittenRows {
    std::vector<std::string> looked_up;
    std::vector<std::string> stored_as_number;
};

WrittenRows written_rows(const std::vector<PersonRecord>& records) {
    WrittenRows rows;
    for (const PersonRecord& record : records) {
        (data::has_id_number_stored_as_number(record) ? rows.stored_as_number : rows.looked_up)
            .push_back(field_of(record, field::id_number));
    }
    return rows;
}

class SheetJobs : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        standin_ = std::make_unique<testing::PortalStandIn>();
        browser_ = std::make_unique<crawler::testing::TestBrowser>();
    }
    static void TearDownTestSuite() {
        browser_.reset();
        standin_.reset();
    }

    ProgramRun run_job(const std::string& input, const std::string& output) {
        const auto out = folder_.path() / "out.txt";
        const auto err = folder_.path() / "err.txt";
        const std::string command =
            "HOME='" + folder_.path().string() + "' '" + TESSEL_QUERY_PROGRAM +
            "' --headless --port " + std::to_string(browser_->port()) + " --portal-origin " +
            standin_->origin() + " --input '" + input + "' --output '" + output +
            "' </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        return ProgramRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::read_file(out),
                          test::read_file(err)};
    }

    // Searches of every ID number on the payment page, as the stand-in counted them.
    static std::map<std::string, int> payment_searches() {
        std::map<std::string, int> searches;
        const nlohmann::json counters = nlohmann::json::parse(standin_->query("counters"));
        for (const auto& [id, count] : counters["payment"].items()) {
            searches[id] = count.get<int>();
        }
        return searches;
    }

    static inline std::unique_ptr<testing::PortalStandIn> standin_;
    static inline std::unique_ptr<crawler::testing::TestBrowser> browser_;
    test::TempFolder folder_;
};

TEST_F(SheetJobs, EachKindOfSheetLooksUpExactlyItsIdNumbers) {
    int index = 0;
    for (const SheetCase& c : test::sheet_cases()) {
        SCOPED_TRACE(c.name);
        standin_->control("reset", "{}");
        const std::string name = "case" + std::to_string(index++);
        const std::string input = test::sheet_of(c, folder_, name).string();
        const std::string output = (folder_.path() / (name + "-result.xlsx")).string();
        const ProgramRun job = run_job(input, output);
        for (const std::string& part : c.refusal) {
            EXPECT_NE(job.err.find(part), std::string::npos) << part << "\n" << job.err;
        }
        if (!c.refusal.empty()) {
            EXPECT_EQ(job.status, 2) << job.err;
            EXPECT_TRUE(payment_searches().empty());
            EXPECT_FALSE(std::filesystem::exists(output));
            continue;
        }
        ASSERT_EQ(job.status, 0) << job.err;
        std::map<std::string, int> expected;
        for (const std::string& id : c.looked_up) {
            expected[id] = 1;
        }
        EXPECT_EQ(payment_searches(), expected);
        const WrittenRows rows = written_rows(data::read_result_records(output));
        EXPECT_EQ(rows.looked_up, c.looked_up);
        EXPECT_EQ(rows.stored_as_number, c.stored_as_number);
        const std::size_t not_looked_up = c.stored_as_number.size() + c.without_id;
        EXPECT_NE(job.err.find("共查询 " + std::to_string(c.looked_up.size()) + " 人"),
                  std::string::npos)
            << job.err;
        EXPECT_EQ(
            job.err.find("未查询 " + std::to_string(not_looked_up) + " 人") != std::string::npos,
            not_looked_up > 0)
            << job.err;
    }
}

// A row of an ID number stored as a number is finished on the batch's way, counts as finished
// for a continuation and is left alone by a second pass: every write holds it once, in sheet
// order, and its number is never searched.
TEST(SheetRows, StoredAsNumberThroughAContinuationAndASecondPass) {
    test::TempFolder folder;
    const std::string input = test::openpyxl_sheet(R"([["姓名", "身份证号"],
        ["甲", "110101199001011237"], ["存数一", 1.10105198209234E+17],
        ["乙", "110102198506152344"], ["存数二", 3.39901197201151289E+17],
        ["丙", "110103197703083458"]])",
                                                   folder, "persons")
                                  .string();
    const std::string output = (folder / "result.xlsx").string();
    const std::vector<std::string> order = {"110101199001011237", "110105198209234000",
                                            "110102198506152344", "339901197201151300",
                                            "110103197703083458"};
    const auto ids_of = [](const std::vector<PersonRecord>& records) {
        std::vector<std::string> ids;
        for (const PersonRecord& record : records) {
            ids.push_back(field_of(record, field::id_number));
        }
        return ids;
    };
    for (const int tabs : {1, 3}) {
        SCOPED_TRACE(std::to_string(tabs) + " tabs");
        std::filesystem::remove(output);
        testing::ScriptedPortal portal;
        portal.answer(order[0], testing::ScriptedPortal::resident("甲"));
        portal.answer(order[2], testing::ScriptedPortal::employee("乙"));
        portal.answer(order[4], testing::ScriptedPortal::busy());
        BatchOptions options;
        options.input_path = input;
        options.output_path = output;
        options.temp_output_path = output;
        options.parallel_tabs = tabs;
        options.portal.timings.min_person_pause = 0s;
        options.portal.timings.max_person_pause = 0s;

        // The first search is answered, the next one faults: the batch ends with a page fault.
        portal.fault_after(1);
        EXPECT_THROW(portal.run(options), ContinueFetchError);
        const std::vector<PersonRecord> partial = data::read_result_records(output);
        ASSERT_FALSE(partial.empty());
        portal.stop_faults();

        options.processed_people = partial;
        options.processed_count = static_cast<long long>(partial.size());
        portal.run(options);
        const std::vector<PersonRecord> completed = data::read_result_records(output);
        EXPECT_EQ(ids_of(completed), order);
        EXPECT_EQ(field_of(completed[1], field::remark), data::ID_NUMBER_STORED_AS_NUMBER);
        EXPECT_EQ(field_of(completed[3], field::full_name), "存数二");
        EXPECT_EQ(field_of(completed[3], field::insurance_type), "");
        ASSERT_EQ(count_failed(completed), 1u);

        options.processed_people = completed;
        options.processed_count = 5;
        options.retry_failed = true;
        const int searches_before_the_pass = portal.total_searches();
        portal.answer(order[4], testing::ScriptedPortal::resident("丙"));
        portal.run(options);
        const std::vector<PersonRecord> passed = data::read_result_records(output);
        EXPECT_EQ(ids_of(passed), order);
        EXPECT_EQ(passed[1], completed[1]);
        EXPECT_EQ(passed[3], completed[3]);
        EXPECT_EQ(count_failed(passed), 0u);
        EXPECT_EQ(portal.searches(order[1]), 0);
        EXPECT_EQ(portal.searches(order[3]), 0);
        EXPECT_EQ(portal.total_searches(), searches_before_the_pass + 1);
    }
}

}  // namespace
}  // namespace tessel::services
