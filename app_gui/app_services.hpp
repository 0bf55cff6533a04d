#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>

class QWidget;

namespace tessel::gui {

enum class MessageKind { information, warning, error };

// What the window controller needs from outside itself. production_services() gives the real
// ones; tests answer dialogs in code, point the settings folder at a temporary one and let the
// instance lock take any free port.
struct AppServices {
    // Folder of the settings file and the partial-result workbooks.
    QString settings_folder;
    // HTTPS scheme and host of the insurance staff portal.
    QString portal_origin;
    // Loopback TCP port held as the single-instance lock; 0 takes any free port.
    std::uint16_t instance_port = 0;

    // A message box with a title and one sentence, owned by owner (none when null).
    std::function<void(QWidget* owner, MessageKind kind, const QString& title, const QString& text)>
        show_message;
    // A yes/no question; true for yes.
    std::function<bool(QWidget* owner, const QString& title, const QString& text)> ask_yes_no;
    // A file-open dialog; the empty text when it was cancelled.
    std::function<QString(QWidget* owner, const QString& title, const QString& filter)>
        choose_open_file;
    // Opens an address in the user's default web browser.
    std::function<void(const QUrl& address)> open_url;
    // The wall clock.
    std::function<std::chrono::system_clock::time_point()> now;
    // Ends the whole process at once with exit status 0, without any clean-up.
    std::function<void()> exit_immediately;
};

// The settings folder in the home folder, the build's portal origin (or TESSEL_PORTAL_ORIGIN
// when set), port 47833, Qt's message boxes and file dialogs, the system clock.
AppServices production_services();

}  // namespace tessel::gui
