// The window's start on each kind of sheet staff make: a readable sheet is confirmed with its
// count of persons and looks up exactly its ID numbers (the engine's batch on a scripted
// portal), and the summary counts the persons it did not look up; a sheet whose ID numbers
// were not found gets the 没有数据 box saying which header is needed; a workbook with an opening
// password says so when it is chosen.

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "../data/fixtures/sheet_cases.hpp"
#include "gui_test_support.hpp"
#include "support/scripted_portal.hpp"

using namespace std::chrono_literals;

namespace tessel::test {
namespace {

using services::testing::ScriptedPortal;

constexpr int kRunTimeoutMs = 20000;

TEST(SheetStart, EachKindOfSheet) {
    TempFolder folder;
    int index = 0;
    for (const SheetCase& c : sheet_cases()) {
        SCOPED_TRACE(c.name);
        const fs::path book = sheet_of(c, folder, "case" + std::to_string(index++));
        GuiHarness harness;
        ScriptedPortal portal;
        harness.portal.timings.min_person_pause = 0s;
        harness.portal.timings.max_person_pause = 0s;
        harness.run_batch = [&portal](const services::BatchOptions& options) {
            return portal.run(options);
        };
        harness.open_answers.push_back(QString::fromStdString(book.string()));
        gui::AnalyzerApp& app = harness.start();
        app.choose_file();
        if (is_unreadable(c)) {
            ASSERT_EQ(harness.messages.size(), 1u);
            EXPECT_EQ(harness.messages[0].title, "读取失败");
            for (const std::string& part : c.refusal) {
                EXPECT_TRUE(harness.messages[0].text.contains(QString::fromStdString(part)))
                    << harness.messages[0].text.toStdString();
            }
            continue;
        }
        ASSERT_TRUE(harness.messages.empty());
        EXPECT_EQ(app.person_count, static_cast<int>(c.persons));

        QString asked;
        harness.when_modal_dialog_opens([&asked](QWidget& dialog) {
            asked = dialog.findChild<QLabel*>()->text();
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
        app.start_btn->click();
        if (!c.refusal.empty()) {
            ASSERT_EQ(harness.messages.size(), 1u);
            EXPECT_EQ(harness.messages[0].title, "没有数据");
            for (const std::string& part : c.refusal) {
                EXPECT_TRUE(harness.messages[0].text.contains(QString::fromStdString(part)))
                    << part << "\n"
                    << harness.messages[0].text.toStdString();
            }
            EXPECT_FALSE(app.is_running_task);
            EXPECT_EQ(portal.total_searches(), 0);
            continue;
        }
        EXPECT_EQ(asked, QString("检测到 %1 人，是否开始查询？").arg(c.persons));
        ASSERT_TRUE(wait_until([&] { return !app.is_running_task; }, kRunTimeoutMs));
        EXPECT_EQ(app.status_label->text(), "查询完成，可保存结果。");
        for (const std::string& id : c.looked_up) {
            EXPECT_EQ(portal.searches(id), 1) << id;
        }
        EXPECT_EQ(portal.total_searches(), static_cast<int>(c.looked_up.size()));
        const QString summary = app.summary_label->text();
        EXPECT_TRUE(summary.startsWith(QString("共查询 %1 人").arg(c.looked_up.size())))
            << summary.toStdString();
        const std::size_t not_looked_up = c.stored_as_number.size() + c.without_id;
        EXPECT_EQ(summary.contains(QString("；未查询 %1 人").arg(not_looked_up)), not_looked_up > 0)
            << summary.toStdString();
    }
}

}  // namespace
}  // namespace tessel::test
