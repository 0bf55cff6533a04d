// Texts from outside (service messages, error texts, file names) reach the screen as plain
// text: markup in them neither restyles a label nor becomes a link. What a label shows is read
// through its accessible name, which is the text as the user sees it.

#include <gtest/gtest.h>
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "app_gui/update/update_dialog.hpp"
#include "gui_test_support.hpp"

namespace tessel::test {
namespace {

const QString kMarkup =
    QStringLiteral(R"(<a href="file:///etc/passwd"><b style="color:red">点此升级</b></a>)");

QString shown_text(QLabel* label) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

TEST(PlainText, ServiceReplyIsShownLiterallyInTheStatusLineAndTheUpdateDialog) {
    GuiHarness harness;
    gui::AnalyzerApp& app = harness.start();
    app._handle_update_required(
        QVariantMap{{"message", kMarkup}, {"latest_version", kMarkup}, {"download_url", ""}}, true);
    EXPECT_EQ(shown_text(app.status_label), kMarkup);
    auto* dialog = harness.window().findChild<gui::UpdateDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(shown_text(dialog->version_label), QStringLiteral("检测到最新版本：") + kMarkup);
    dialog->close();
}

// The program's own message boxes, as the window uses them for error texts.
TEST(PlainText, MessageBoxesShowTheirTextLiterally) {
    GuiHarness harness;
    harness.start();
    harness.window().show();
    const gui::AppServices program = gui::production_services();
    const QString error = QStringLiteral("查询失败：") + kMarkup;
    const std::function<void()> boxes[] = {
        [&] {
            program.show_message(&harness.window(), gui::MessageKind::error,
                                 QStringLiteral("执行失败"), error);
        },
        [&] { program.ask_yes_no(&harness.window(), QStringLiteral("提示"), error); },
    };
    for (const auto& open_box : boxes) {
        QString shown;
        harness.when_modal_dialog_opens([&](QWidget& box) {
            shown = shown_text(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
            box.close();
        });
        open_box();
        EXPECT_EQ(shown, error);
    }
}

}  // namespace
}  // namespace tessel::test
