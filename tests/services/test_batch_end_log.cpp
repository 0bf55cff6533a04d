// The log says why a batch ended, and at which person a page fault struck, without the
// person's ID number in the clear: support reads it to tell why a night's job stopped.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/scripted_portal.hpp"
#include "support/test_browser.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"

using namespace std::chrono_literals;

namespace tessel::services {
namespace {

using testing::ScriptedPortal;

// Runs three batches against a scripted portal with one diagnostic log open, and reads the log
// back after each. The batches end in a page fault, in success and with a missing input file, in
// that order. The log gathers the lines of all three, so each check looks for text that only its
// own batch can have written.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(BatchEndLog, TellsHowTheBatchEndedAndWhereAPageFaultStruck) {
    crawler::testing::TempFolder folder;
    const auto log = folder.path() / "tessel.log";
    open_diagnostic_log(log);
    const std::string input = (folder.path() / "persons.xlsx").string();
    data::save_person_info(input,
                           {{{field::full_name, "甲"}, {field::id_number, "110101199001010011"}},
                            {{field::full_name, "乙"}, {field::id_number, "110101199001010022"}}});
    BatchOptions options;
    options.input_path = input;
    options.output_path = (folder.path() / "result.xlsx").string();
    options.portal.timings.min_person_pause = 0s;
    options.portal.timings.max_person_pause = 0s;
    ScriptedPortal portal;
    portal.answer("110101199001010022", ScriptedPortal::page_fault());
    EXPECT_THROW(portal.run(options), ContinueFetchError);

    const std::string after_fault = read_file(log);
    EXPECT_NE(after_fault.find("页面异常，查询中断于身份证号 110101********0022"),
              std::string::npos)
        << after_fault;
    EXPECT_NE(after_fault.find("任务结束：页面发生异常，请继续或重新启动任务"), std::string::npos)
        << after_fault;
    EXPECT_EQ(after_fault.find("110101199001010022"), std::string::npos) << after_fault;

    portal.answer("110101199001010022", ScriptedPortal::employee("乙"));
    portal.run(options);
    EXPECT_NE(read_file(log).find("任务结束：查询完成，结果已写入 " + options.output_path),
              std::string::npos);

    options.input_path = (folder.path() / "none.xlsx").string();
    EXPECT_ANY_THROW(portal.run(options));
    EXPECT_NE(read_file(log).find("任务结束：未找到输入文件: " + options.input_path),
              std::string::npos)
        << read_file(log);
}

}  // namespace
}  // namespace tessel::services
