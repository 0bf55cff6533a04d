// Texts from outside (service messages, error texts, file names) reach the screen as plain
// text: markup in them neither restyles a label nor becomes a link. What a label shows is read
// through its accessible name, which is the text as the user sees it.

#include <gtest/gtest.h>
#include <QAbstractButton>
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

// The buttons of those boxes read Chinese, as the rest of the window, and each still answers
// for its own button.
TEST(PlainText, MessageBoxButtonsReadChinese) {
    GuiHarness harness;
    harness.start();
    harness.window().show();
    const gui::AppServices program = gui::production_services();
    const std::pair<QString, bool> presses[] = {{QStringLiteral("是"), true},
                                                {QStringLiteral("否"), false}};
    for (const auto& [pressed, answer] : presses) {
        QStringList shown;
        harness.when_modal_dialog_opens([&](QWidget& box) {
            for (QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
                shown << button->text();
                if (button->text() == pressed) {
                    button->click();
                }
            }
        });
        EXPECT_EQ(program.ask_yes_no(&harness.window(), QStringLiteral("提示"),
                                     QStringLiteral("确定继续吗？")),
                  answer);
        shown.sort();
        EXPECT_EQ(shown, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));
    }
    QStringList shown;
    harness.when_modal_dialog_opens([&](QWidget& box) {
        for (QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
            shown << button->text();
        }
        box.close();
    });
    program.show_message(&harness.window(), gui::MessageKind::information,
                         QStringLiteral("保存成功"), QStringLiteral("结果已保存。"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("确定")});
}

}  // namespace
}  // namespace tessel::test
