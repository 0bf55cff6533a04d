#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

class QWidget;

namespace tessel::gui {

enum class MessageKind { information, warning, error };

// Runs one batch and gives the result's path.
using BatchRunner = std::function<std::string(const services::BatchOptions& options)>;

// What the window controller needs from outside itself. production_services() gives the real
// ones; tests answer dialogs in code, point the settings folder at a temporary one, let the
// instance lock take any free port, give the engine a stand-in portal, shrunken timings and a
// browser of their own, and drive the clocks.
struct AppServices {
    // Folder of the settings file and the partial-result workbooks.
    QString settings_folder;
    // The insurance staff portal and every wait of a batch.
    services::PortalSettings portal;
    // DevTools port of the browser that runs the batches, and its profile folder (empty: the
    // browser layer's default in the settings folder).
    int browser_port = config::DEFAULT_PORT;
    std::filesystem::path browser_profile;
    // Delay before a job starts again by itself after a page fault.
    int auto_resume_delay_ms = config::AUTO_RESUME_DELAY_MS;
    // While a run waits for the login, the window asks for attention again this often.
    int login_attention_interval_ms = 10 * 60 * 1000;
    // How long a passing note (the saved login mobile) stands before the status it covered.
    int brief_status_ms = 4000;
    // Base address of the vendor's update service.
    QString update_server_url;
    // Loopback TCP port held as the single-instance lock; 0 takes any free port.
    std::uint16_t instance_port = 0;
    // How long a start waits for the lock of a window that is still closing (the port is
    // taken, and nobody answers on it).
    int instance_wait_ms = 5000;

    // A message box with a title and one sentence, owned by owner (none when null).
    std::function<void(QWidget* owner, MessageKind kind, const QString& title, const QString& text)>
        show_message;
    // A yes/no question; true for yes.
    std::function<bool(QWidget* owner, const QString& title, const QString& text)> ask_yes_no;
    // A file-open dialog; the empty text when it was cancelled.
    std::function<QString(QWidget* owner, const QString& title, const QString& filter)>
        choose_open_file;
    // A save-file dialog with a default suffix (without dot), a file-type filter and an
    // initial file name; the empty text when it was cancelled.
    std::function<QString(QWidget* owner, const QString& title, const QString& default_suffix,
                          const QString& filter, const QString& initial_name)>
        choose_save_file;
    // Opens an address in the user's default web browser.
    std::function<void(const QUrl& address)> open_url;
    // Draws the user's eye to the window (the taskbar button flashes on Windows, even for the
    // active window; elsewhere the window manager is asked only for a window not active): the
    // tool needs a person.
    std::function<void(QWidget* window)> ask_attention;
    // The wall clock, for names of partial-result workbooks.
    std::function<std::chrono::system_clock::time_point()> now;
    // A clock that never goes back, for the intervals between progress reports.
    std::function<std::chrono::steady_clock::time_point()> steady_now;
    // Ends the whole process at once with exit status 0, without any clean-up.
    std::function<void()> exit_immediately;
    // The batch each run's worker thread runs: the engine's handle_with_progress.
    BatchRunner run_batch;
};

// The settings folder in the home folder, the build's portal origin (or TESSEL_PORTAL_ORIGIN
// when set) with the program's timings, the browser on DEFAULT_PORT, port 47833 for the
// instance lock, a 10 000 ms resumption delay, Qt's message boxes and file dialogs, the system
// and steady clocks, the engine's batch.
AppServices production_services();

}  // namespace tessel::gui
