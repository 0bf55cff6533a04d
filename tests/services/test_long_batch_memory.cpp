// What a long batch keeps in memory: a night's job in four tabs with the unit lookup, the
// partial result rewritten after every person, must not grow the program by more than the rows
// it holds. The batch is the engine's own; only the portal is scripted.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/scripted_portal.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::ScriptedPortal;

// The program's resident size in KiB, from /proc.
std::size_t resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoul(line.substr(6));
        }
    }
    return 0;
}

TEST(LongBatchMemory, GrowsByLittleMoreThanTheRowsItKeeps) {
    constexpr int kPersons = 1000;
    constexpr int kSettled = 100;
    ScriptedPortal portal;
    std::vector<PersonRecord> sheet;
    for (int position = 0; position < kPersons; ++position) {
        const std::string id = "1101011990" + std::to_string(30000000 + position);
        sheet.push_back(
            {{field::full_name, "人" + std::to_string(position)},
             {field::id_number, id},
             {field::mobile, "13800138000"},
             {field::address, "某市某区某街道某社区某小区 " + std::to_string(position)}});
        portal.answer(id, ScriptedPortal::resident("居民" + std::to_string(position)));
    }
    const crawler::testing::TempFolder folder;
    BatchOptions batch;
    batch.input_path = (folder.path() / "persons.xlsx").string();
    data::save_person_info(batch.input_path, sheet);
    batch.output_path = (folder.path() / "result.xlsx").string();
    batch.temp_output_path = batch.output_path;
    batch.parallel_tabs = 4;
    batch.search_personal_info = true;
    batch.portal.timings.min_person_pause = 0s;
    batch.portal.timings.max_person_pause = 0s;
    std::size_t settled_kib = 0;
    std::size_t last_kib = 0;
    batch.progress_callback = [&](std::size_t done, std::size_t) {
        if (done == kSettled) {
            settled_kib = resident_kib();
        }
        last_kib = resident_kib();
    };

    portal.run(batch);

    ASSERT_EQ(data::read_result_records(batch.output_path).size(), std::size_t{kPersons});
    ASSERT_GT(settled_kib, 0u);
    // A row of a dozen short texts takes about 1.5 KiB; what a rewrite of the whole result uses
    // for a while must not stay behind with every person.
    const double kib_a_person =
        static_cast<double>(last_kib > settled_kib ? last_kib - settled_kib : 0) /
        (kPersons - kSettled);
    EXPECT_LT(kib_a_person, 3.0) << settled_kib << " KiB after " << kSettled << " persons, "
                                 << last_kib << " KiB after " << kPersons;
}

}  // namespace
}  // namespace tessel::services
