// Draws the window locked by a version check that asks for an upgrade, and the update dialog
// over it, into two PNG files for looking at them: tool_update_shot WINDOW.png DIALOG.png
#include <QApplication>
#include <QScreen>
#include <cstdio>

#include "app_gui/update/update_dialog.hpp"
#include "gui_test_support.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WINDOW.png DIALOG.png\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    tessel::test::GuiHarness harness;
    tessel::test::write_unfinished_job(harness, 12, 5, 5, "[login]\nmobile = 13800001111\n\n",
                                       "居民名单.xlsx");
    tessel::gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    tessel::test::run_events_for(300);
    app._handle_update_required(QVariantMap{
        {"status", "ok"},
        {"update", true},
        {"latest_version", "0.2.0"},
        {"changelog", "1. 查询速度提升\n2. 修复结果表格式问题\n3. 登录手机号保存更稳定"},
        {"download_url", "https://vendor.example/download/tessel-0.2.0.exe"},
        {"message", "发现新版本 0.2.0，请升级后再使用"}});
    tessel::test::run_events_for(300);
    auto* dialog = dynamic_cast<tessel::gui::UpdateDialog*>(
        harness.window().findChild<QDialog*>(QStringLiteral("update_dialog")));
    // The whole screen shows the dialog where it stands over the window.
    const bool saved =
        QApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[1])) &&
        dialog && dialog->grab().save(QString::fromLocal8Bit(argv[2]));
    std::printf("%s\n", saved ? "saved" : "failed");
    return saved ? 0 : 1;
}
