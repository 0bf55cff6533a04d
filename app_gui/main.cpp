/*
 * Calls remove_proxy_variables before Qt starts, and declares window before app so that it
 * outlives the object given its address.
 */
#include <QApplication>
#include <QWidget>

#include "app_gui/analyzer_app.hpp"
#include "app_gui/update/proxy_environment.hpp"

int main(int argc, char** argv) {
    tessel::gui::remove_proxy_variables();
    QApplication application(argc, argv);
    QWidget window;
    tessel::gui::AnalyzerApp app(&window, tessel::gui::production_services());
    window.show();
    application.exec();
    return 0;
}
