// Draws the main window into a PNG file for looking at it, with an unfinished job restored so
// that every control shows a state: tool_window_shot OUT.png [hover]
#include <QApplication>
#include <QCheckBox>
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
    tessel::test::write_unfinished_job(harness, 12, 5, 5,
                                       "[login]\nmobile = 13800001111\n\n"
                                       "[query]\nsearch_personal_info = True\n\n",
                                       "居民名单.xlsx");
    tessel::gui::AnalyzerApp& app = harness.start();
    harness.window().show();
    tessel::test::run_events_for(200);
    const bool saved = harness.window().grab().save(QString::fromLocal8Bit(argv[1]));
    std::printf("%s\n", saved ? "saved" : "failed");
    (void)app;
    return saved ? 0 : 1;
}
