// Draws the main window into a PNG file for looking at it, with an unfinished job restored so
// that every control shows a state: tool_window_shot OUT.png [hover]
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "gui_test_support.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    tessel::test::GuiHarness harness;
    const QString workbook = harness.scratch("居民名单.xlsx");
    tessel::test::write_person_workbook(workbook, 12);
    QDir().mkpath(harness.settings_folder());
    const QString partial = harness.settings_folder() + "/tessel_result_1700000000_abcdef.xlsx";
    tessel::test::write_partial_result(partial, 5);
    harness.write_config(
        "[login]\nmobile = 13800001111\n\n[query]\nsearch_personal_info = True\n\n"
        "[paths]\ninput_file = " +
        workbook.toStdString() + "\ntemp_result = " + partial.toStdString() +
        "\nprocessed_count = 5\n\n");
    tessel::gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    tessel::test::run_events_for(200);
    const bool saved = harness.window().grab().save(QString::fromLocal8Bit(argv[1]));
    std::printf("%s\n", saved ? "saved" : "failed");
    (void)app;
    return saved ? 0 : 1;
}
