// The window controller with the program's real services except two: its settings folder is
// the first argument, and message boxes are answered at once and written to standard output
// as "box|title|text", and requests for attention are written as "attention". It prints
// "ready" once the window runs, closes the window as the user
// would when it reads "close" on standard input, and prints "closed" when the loop has ended,
// a second before the process ends.
#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "app_gui/analyzer_app.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SETTINGS_FOLDER\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    tessel::gui::AppServices services = tessel::gui::production_services();
    services.settings_folder = QString::fromLocal8Bit(argv[1]);
    services.show_message = [](QWidget*, tessel::gui::MessageKind, const QString& title,
                               const QString& text) {
        std::printf("box|%s|%s\n", title.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
    };
    services.ask_attention = [](QWidget*) {
        std::printf("attention\n");
        std::fflush(stdout);
    };
    QWidget window;
    tessel::gui::AnalyzerApp app(&window, services);
    window.show();
    if (app.instance_lock) {
        std::printf("ready\n");
        std::fflush(stdout);
    }
    std::thread([&window] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "close") {
                QMetaObject::invokeMethod(&window, [&window] { window.close(); });
            }
        }
    }).detach();
    application.exec();
    std::printf("closed\n");
    std::fflush(stdout);
    // As a program whose window has gone while its process still ends.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::_Exit(0);
}
