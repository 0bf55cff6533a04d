#include "app_gui/analyzer_app.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "app_gui/app_icon.hpp"
#include "app_gui/app_styles.hpp"
#include "app_gui/build_info.hpp"
#include "app_gui/event_hook.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

namespace tessel::gui {
namespace {

constexpr int kWindowWidth = 910;
constexpr int kWindowHeight = 740;
constexpr int kRefusedCloseDelayMs = 100;
constexpr int kHolderAnswerMs = 1000;
constexpr int kLockRetryMs = 200;

}  // namespace

AnalyzerApp::AnalyzerApp(QWidget* root_window, AppServices services)
    : root(root_window),
      services_(std::move(services)),
      context_(std::make_unique<QObject>()),
      modal_waits_(context_.get()),
      mailbox_(std::make_shared<UiMailbox>(context_.get())) {
    _count_modal_waits();
    root->setObjectName(QStringLiteral("tessel_root"));
    root->setWindowTitle(
        QStringLiteral("Quarvel-医保数据查询助手（%1）").arg(QString::fromUtf8(SUPPORT_PHONE)));
    root->resize(kWindowWidth, kWindowHeight);
    root->setStyleSheet(QStringLiteral("QWidget#tessel_root { background: #ffffff; }"));

    user_conf_dir = services_.settings_folder;
    if (!QDir().mkpath(user_conf_dir)) {
        // The window still starts; every later write of the settings file reports its failure.
        status_var.set(QStringLiteral("无法创建设置文件夹：") + user_conf_dir);
    } else {
        open_diagnostic_log(platform::path_from_utf8(user_conf_dir.toStdString()) /
                            "tessel-analyzer.log");
    }
    config_path = QDir(user_conf_dir).filePath(QStringLiteral("config.ini"));

    if (!_acquire_single_instance()) {
        return;
    }
    _load_config();
    _load_icons();
    _build_style();
    _build_layout();
    _apply_cached_paths();
    _apply_controls();
    _start_update_service();
    _bind_close_event();
}

// A worker whose run has ended is joined; one still running is let go, and its reports find
// the mailbox closed.
AnalyzerApp::~AnalyzerApp() {
    mailbox_->close();
    if (worker && worker->joinable()) {
        if (is_running_task) {
            worker->detach();
        } else {
            worker->join();
        }
    }
    delete close_guard_;
    delete mobile_field_hook_;
}

// Every dialog of the services waits for the user with the event loop running; an automatic
// start that comes due while one is open is held until the last has closed (_on_auto_resume).
void AnalyzerApp::_count_modal_waits() {
    services_.show_message = counted_as_modal_wait(std::move(services_.show_message), modal_waits_);
    services_.ask_yes_no = counted_as_modal_wait(std::move(services_.ask_yes_no), modal_waits_);
    services_.choose_open_file =
        counted_as_modal_wait(std::move(services_.choose_open_file), modal_waits_);
    services_.choose_save_file =
        counted_as_modal_wait(std::move(services_.choose_save_file), modal_waits_);
}

void AnalyzerApp::_set_status_async(const QString& text) {
    mailbox_->post([this, text] { status_var.set(text); });
}

void AnalyzerApp::_warn_async(const QString& title, const QString& text) {
    mailbox_->post(
        [this, title, text] { services_.show_message(root, MessageKind::warning, title, text); });
}

// A port taken by a window that answers is a window running: the box says so, and that window
// comes to the front. A port taken without an answer is, as a rule, a window still closing
// (its process ends after it has let its window go): the start waits for it a few seconds.
// A start that gives up says why in the log as well as in its box.
bool AnalyzerApp::_acquire_single_instance() {
    std::string reason;
    instance_lock = InstanceLock::acquire(services_.instance_port, reason);
    QElapsedTimer waited;
    waited.start();
    bool running_window = false;
    while (!instance_lock) {
        running_window = InstanceLock::holder_answers(services_.instance_port, kHolderAnswerMs);
        if (running_window || waited.elapsed() >= services_.instance_wait_ms) {
            break;
        }
        QThread::msleep(kLockRetryMs);
        instance_lock = InstanceLock::acquire(services_.instance_port, reason);
    }
    if (instance_lock) {
        _answer_later_starts();
        return true;
    }
    diagnostic_line(std::string("程序已在运行，本次启动不打开窗口（端口 ") +
                    std::to_string(services_.instance_port) + "：" +
                    (running_window ? std::string("另一个窗口已应答") : reason) + "）");
    // Above the running window, which comes forward as it answers: where the system lets it
    // take the foreground after the box has shown, the box would be hidden behind it.
    root->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    root->show();
    services_.show_message(root, MessageKind::error, QStringLiteral("已在运行"),
                           QStringLiteral("程序已在运行，请勿重复打开。"));
    QTimer::singleShot(kRefusedCloseDelayMs, context_.get(), [this] { _destroy_window(); });
    return false;
}

// A later start asks on the lock's port; the window answers it and comes to the front.
void AnalyzerApp::_answer_later_starts() {
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(instance_lock->native_socket()),
                                         QSocketNotifier::Read, context_.get());
    // The window comes forward before it answers: the later start shows its box once answered,
    // and the box is to come up over this window, not under it.
    QObject::connect(notifier, &QSocketNotifier::activated, context_.get(), [this] {
        root->setWindowState((root->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        root->show();
        root->raise();
        root->activateWindow();
        services_.ask_attention(root);
        instance_lock->answer_caller();
    });
    instance_notifier_ = notifier;
}

void AnalyzerApp::_load_icons() {
    icon_image = decode_icon(ICON_PNG_BASE64);
    if (icon_image) {
        root->setWindowIcon(*icon_image);
    }
}

void AnalyzerApp::_build_style() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    root->setFont(default_font());
    root->setStyleSheet(window_style_sheet());
}

void AnalyzerApp::_bind_close_event() {
    close_guard_ = new EventHook(root, [this](QEvent* event) {
        if (event->type() != QEvent::Close) {
            return false;
        }
        event->ignore();
        _on_close();
        return true;
    });
}

void AnalyzerApp::_on_close() {
    if (is_running_task) {
        if (!services_.ask_yes_no(root, QStringLiteral("提示"),
                                  QStringLiteral("查询正在运行，确认要直接退出程序吗？"))) {
            return;
        }
        // The run may have ended while the question waited; then the window closes as usual.
        if (is_running_task) {
            services_.exit_immediately();
            return;
        }
    }
    if (instance_lock) {
        delete instance_notifier_;
        instance_lock->close();
    }
    _destroy_window();
}

// The window goes away for good: its close guard is dropped (later, since this may run inside
// the guard's own handler), the window is hidden and the event loop told to end.
void AnalyzerApp::_destroy_window() {
    if (close_guard_) {
        close_guard_->deleteLater();
    }
    root->hide();
    QApplication::quit();
}

}  // namespace tessel::gui
