#include "app_gui/app_services.hpp"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdlib>
#include <utility>

#include "app_gui/update/update_settings.hpp"
#include "app_gui/window_attention.hpp"
#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/platform/home_folder.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::gui {
namespace {

constexpr std::uint16_t kInstancePort = 47833;

// Qt names its standard buttons in English unless its own translations are shipped; the
// staff read the boxes' buttons in Chinese, as on the rest of the window.
const std::pair<QMessageBox::StandardButton, const char*> kButtonTexts[] = {
    {QMessageBox::Ok, "确定"},
    {QMessageBox::Yes, "是"},
    {QMessageBox::No, "否"},
};

// A message box that shows its text as plain text: error texts and service messages come from
// outside, and markup in them must neither restyle the box nor become a link that opens.
QMessageBox::StandardButton ask_in_box(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                                       const QString& text, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    for (const auto& [button, button_text] : kButtonTexts) {
        // The table covers more buttons than a box has, and button() gives null for those not in
        // it; an information box, for example, has only Ok.
        if (QAbstractButton* shown = box.button(button)) {
            shown->setText(QString::fromUtf8(button_text));
        }
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Information is the preset icon, so its case has nothing to do. The call returns once the user
// has closed the box.
void show_message_box(QWidget* owner, MessageKind kind, const QString& title, const QString& text) {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
        case MessageKind::information:
            break;
        case MessageKind::warning:
            icon = QMessageBox::Warning;
            break;
        case MessageKind::error:
            icon = QMessageBox::Critical;
            break;
    }
    ask_in_box(owner, icon, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// Yes is the default, so Enter confirms. Closing the box with Escape counts as No, the only button
// with a refusing role, and gives false.
bool ask_yes_no_box(QWidget* owner, const QString& title, const QString& text) {
    return ask_in_box(owner, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::Yes) == QMessageBox::Yes;
}

QString open_file_dialog(QWidget* owner, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(owner, title, QString(), filter);
}

// Built by hand rather than with the static helper because a default suffix can be set only on a
// dialog object: the typed name "report" comes back as report.xlsx.
QString save_file_dialog(QWidget* owner, const QString& title, const QString& default_suffix,
                         const QString& filter, const QString& initial_name) {
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(default_suffix);
    dialog.setNameFilter(filter);
    dialog.selectFile(initial_name);
    // Both ways of having no file give the empty string, on which save_result leaves without
    // writing.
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
    services.ask_attention = ask_window_attention;
    services.now = [] { return std::chrono::system_clock::now(); };
    services.steady_now = [] { return std::chrono::steady_clock::now(); };
    services.exit_immediately = [] { std::_Exit(0); };
    services.run_batch = tessel::services::handle_with_progress;
    return services;
}

}  // namespace tessel::gui
