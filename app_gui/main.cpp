#include <QApplication>
#include <QWidget>

#include "app_gui/analyzer_app.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    tessel::gui::AnalyzerApp app(&window, tessel::gui::production_services());
    window.show();
    application.exec();
    return 0;
}
