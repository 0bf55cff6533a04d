#include <QApplication>
#include <QWidget>

#include "app_gui/analyzer_app.hpp"
#include "app_gui/qt_translation.hpp"
#include "app_gui/update/proxy_environment.hpp"
#include "tessel_analyzer/diagnostics.hpp"

int main(int argc, char** argv) {
    tessel::gui::remove_proxy_variables();
    QApplication application(argc, argv);
    // Before the first box, which may already be the one of a second instance.
    const bool translated = tessel::gui::load_qt_translation(application);
    QWidget window;
    tessel::gui::AnalyzerApp app(&window, tessel::gui::production_services());
    // Once the window has opened its log.
    if (!translated) {
        tessel::diagnostic_line("未能加载 Qt 的中文翻译（" +
                                tessel::gui::qt_translations_folder().toStdString() +
                                "/qtbase_zh_CN.qm），右键菜单等将显示英文");
    }
    window.show();
    application.exec();
    return 0;
}
