#pragma once

#include <QString>

class QCoreApplication;

namespace tessel::gui {

// The folder that holds Qt's own translations: Qt's translations folder on Linux, the folder
// "translations" beside the program on Windows, where the package puts them.
QString qt_translations_folder();

// Loads Qt's own Chinese texts (qtbase_zh_CN.qm) into the application: the text fields'
// context menus, Qt's file dialogs and the standard buttons the program does not name itself.
// The program's own texts are Chinese whatever the system's language, and so are these. False
// when the translation cannot be loaded: Qt's texts then stay in English.
bool load_qt_translation(QCoreApplication& application);

}  // namespace tessel::gui
