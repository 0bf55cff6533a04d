#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <sstream>
#include <thread>

#include "app_gui/analyzer_app.hpp"
#include "app_gui/update/install_report.hpp"
#include "app_gui/update/installation_id.hpp"
#include "app_gui/update/update_dialog.hpp"
#include "app_gui/update/update_settings.hpp"
#include "app_gui/update/version_check.hpp"
#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/diagnostics.hpp"

namespace tessel::gui {
namespace {

// Hands each line of what the start-up report wrote to one of the diagnostic outputs.
void forward_lines(const std::string& text, void (*write_line)(const std::string&)) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        write_line(line);
    }
}

}  // namespace

void AnalyzerApp::_start_update_service() {
    installation_id_ = installation_id(QSysInfo::machineUniqueId(), user_conf_dir).toStdString();
    QObject::connect(update_btn, &QPushButton::clicked, context_.get(),
                     [this] { check_updates(true); });
    _report_install();
    check_updates(false);
}

// The thread holds its own copies and no pointer to the window, so it does not depend on how long
// the window lives. The report writes into two string streams, which are forwarded line by line
// once it has returned.
void AnalyzerApp::_report_install() {
    std::thread([server_url = services_.update_server_url.toStdString(),
                 machine_code = installation_id_] {
        std::ostringstream out;
        std::ostringstream err;
        report_install(SERVICE_HTTP_CLIENT, server_url, machine_code, config::APP_VERSION, out,
                       err);
        forward_lines(out.str(), diagnostic_line);
        forward_lines(err.str(), diagnostic_error_line);
    }).detach();
}

void AnalyzerApp::check_updates(bool manual) {
    // The request is filled on the calling thread, so the worker reads no member of the window; it
    // only carries the pointer on to the posted handler.
    VersionCheckRequest request{services_.update_server_url.toStdString(), installation_id_,
                                config::APP_VERSION, signing_salt(), services_.now()};
    std::thread([this, request = std::move(request), mailbox = mailbox_, manual] {
        VersionCheckOutcome outcome = check_version(SERVICE_HTTP_CLIENT, request);
        mailbox->post([this, outcome = std::move(outcome), manual] {
            _apply_version_check(outcome, manual);
        });
    }).detach();
}

void AnalyzerApp::_apply_version_check(const VersionCheckOutcome& outcome, bool manual) {
    switch (outcome.kind) {
        case VersionCheckOutcome::Kind::failed:
            if (manual) {
                services_.show_message(root, MessageKind::warning, QStringLiteral("检查更新失败"),
                                       outcome.failure);
            }
            return;
        case VersionCheckOutcome::Kind::update_required:
            _handle_update_required(outcome.info, !manual);
            return;
        case VersionCheckOutcome::Kind::up_to_date:
            update_required = false;
            update_info.clear();
            _apply_controls();
            if (manual) {
                status_var.set(QStringLiteral("当前已是最新版本。"));
            }
            return;
    }
}

void AnalyzerApp::_handle_update_required(const std::optional<QVariantMap>& info, bool automatic) {
    update_required = true;
    update_info = info.value_or(QVariantMap());
    // The lock ends an edit of the login mobile without saving it.
    _stop_mobile_edit();
    _apply_controls();
    const QString message = reply_text(update_info, QStringLiteral("message"));
    status_var.set(message.isEmpty() ? QStringLiteral("检测到新版本，请升级后再使用。") : message);
    _show_update_dialog(update_info, automatic);
}

void AnalyzerApp::_show_update_dialog(const QVariantMap& info, bool automatic) {
    // Automatic checks open the dialog at most once, and not at all after a manual check has shown
    // it. A manual check opens it each time.
    if (automatic && _update_dialog_shown) {
        return;
    }
    _update_dialog_shown = true;
    auto* dialog = new UpdateDialog(root, info, icon_image, services_.open_url);
    dialog->show_over(root);
}

}  // namespace tessel::gui
