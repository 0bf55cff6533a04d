#include "app_gui/app_services.hpp"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <cstdlib>

#include "app_gui/update/update_settings.hpp"
#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/platform/home_folder.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

namespace tessel::gui {
namespace {

constexpr std::uint16_t kInstancePort = 47833;

void show_message_box(QWidget* owner, MessageKind kind, const QString& title, const QString& text) {
    switch (kind) {
        case MessageKind::information:
            QMessageBox::information(owner, title, text);
            break;
        case MessageKind::warning:
            QMessageBox::warning(owner, title, text);
            break;
        case MessageKind::error:
            QMessageBox::critical(owner, title, text);
            break;
    }
}

bool ask_yes_no_box(QWidget* owner, const QString& title, const QString& text) {
    return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

QString open_file_dialog(QWidget* owner, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(owner, title, QString(), filter);
}

QString save_file_dialog(QWidget* owner, const QString& title, const QString& default_suffix,
                         const QString& filter, const QString& initial_name) {
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(default_suffix);
    dialog.setNameFilter(filter);
    dialog.selectFile(initial_name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().front();
}

}  // namespace

AppServices production_services() {
    AppServices services;
    services.settings_folder =
        QString::fromStdString(platform::utf8_from_path(platform::settings_folder()));
    services.portal.origin = config::portal_origin();
    services.update_server_url = update_server_url_from_environment();
    services.instance_port = kInstancePort;
    services.show_message = show_message_box;
    services.ask_yes_no = ask_yes_no_box;
    services.choose_open_file = open_file_dialog;
    services.choose_save_file = save_file_dialog;
    services.open_url = [](const QUrl& address) { QDesktopServices::openUrl(address); };
    services.now = [] { return std::chrono::system_clock::now(); };
    services.steady_now = [] { return std::chrono::steady_clock::now(); };
    services.exit_immediately = [] { std::_Exit(0); };
    return services;
}

}  // namespace tessel::gui
