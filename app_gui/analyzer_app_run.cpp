#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <mutex>
#include <system_error>

#include "app_gui/analyzer_app.hpp"
#include "app_gui/event_hook.hpp"
#include "app_gui/modal_wait.hpp"
#include "app_gui/settings_file.hpp"
#include "app_gui/start_confirmation.hpp"
#include "tessel_analyzer/services/failed_lookup.hpp"
#include "tessel_analyzer/services/login_wait.hpp"
#include "tessel_analyzer/services/person_query.hpp"
#include "tessel_analyzer/services/result_summary.hpp"

namespace tessel::gui {
namespace {

// A page fault that has lasted this long with nothing answered needs a person at the computer.
constexpr double kFaultAttentionSeconds = 30 * 60;

// The engine's status lines of a tab's own retries after a page fault begin so.
const QString kPageFaultStatus = QStringLiteral("页面异常（");

// What a page fault's error says beyond the engine's general text, such as the element that
// was missing; empty when it says nothing more.
QString fault_detail(const QString& error) {
    const QString general = QString::fromUtf8(services::ContinueFetchError().what());
    QString detail = error.startsWith(general) ? error.mid(general.size()) : error;
    while (!detail.isEmpty() && QStringLiteral("：:，, ").contains(detail.front())) {
        detail.remove(0, 1);
    }
    return detail;
}

QString retry_status(int failed) {
    return QStringLiteral("正在重查失败人员（共 %1 人），请稍候...").arg(failed);
}

// The partial result as it is at this moment, read while no batch writes it.
QByteArray read_partial_result(const QString& path) {
    const std::lock_guard<std::mutex> hold(services::result_file_lock());
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(path.toStdString() + "：" + source.errorString().toStdString());
    }
    return source.readAll();
}

// Replaces target as a whole: an interrupted or failed write leaves a file already there as
// it was.
void write_whole_file(const QString& target, const QByteArray& content) {
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        throw std::runtime_error(target.toStdString() + "：" + file.errorString().toStdString());
    }
}

}  // namespace

// The start tests, each refusal told by its box; a disabled start button refuses silently.
bool AnalyzerApp::_may_start() {
    if (!start_btn->isEnabled()) {
        return false;
    }
    if (file_var.get().isEmpty()) {
        services_.show_message(root, MessageKind::warning, QStringLiteral("缺少文件"),
                               QStringLiteral("请先选择 Excel 数据文件。"));
        return false;
    }
    if (person_count == 0) {
        services_.show_message(root, MessageKind::warning, QStringLiteral("没有数据"),
                               QStringLiteral("文件中未识别到人员信息，请检查表头或内容。"));
        return false;
    }
    if (!missing_id_numbers.isEmpty()) {
        services_.show_message(root, MessageKind::warning, QStringLiteral("没有数据"),
                               missing_id_numbers);
        return false;
    }
    return true;
}

void AnalyzerApp::start_run(bool automatic) {
    // An automatic start never runs beside a run, whatever the buttons show.
    if (automatic && is_running_task) {
        return;
    }
    if (!_may_start()) {
        return;
    }
    if (!automatic) {
        if (!_confirm_start(QStringLiteral("检测到 %1 人，是否开始查询？").arg(person_count))) {
            return;
        }
        // The dialog waited with the event loop running; the tests hold for what is now.
        if (!_may_start()) {
            return;
        }
    }

    std::vector<PersonRecord> processed_people;
    if (_has_partial_result()) {
        auto records = _read_partial_for_start();
        if (!records) {
            return;
        }
        processed_people = std::move(*records);
    }
    // The driver itself decides which sheet positions the records read back stand for, and its
    // first report sets the count it uses; the count is only kept within the sheet here.
    if (processed_count > 0) {
        processed_count = processed_people.empty() ? 0 : std::min(processed_count, person_count);
    } else {
        processed_people.clear();
    }
    retry_run_ = false;
    _begin_run(std::move(processed_people), processed_count,
               retry_pass_failed_ > 0 ? retry_status(retry_pass_failed_)
                                      : QString::fromUtf8(services::QUERYING));
}

// The pass goes over a completed job: the batch is handed all its rows and looks the failed
// persons up again, each one's old row standing in the result until the new one replaces it.
// Its reports move the job's count, so a pass cut short leaves the job unfinished: the
// automatic start after a page fault, or 继续查询 after a restart, continues it with exactly
// the persons still failed, as the batch takes a continuation whose rows stand for every
// person to be such a pass.
void AnalyzerApp::retry_failed() {
    if (!retry_btn->isEnabled()) {
        return;
    }
    if (!_confirm_start(
            QStringLiteral("检测到 %1 人查询失败，是否重新查询？").arg(result_failed_count))) {
        return;
    }
    if (!retry_btn->isEnabled()) {
        return;
    }
    auto records = _read_partial_for_start();
    if (!records) {
        return;
    }
    result_failed_count = static_cast<int>(services::count_failed(*records));
    if (result_failed_count == 0) {
        _apply_controls();
        return;
    }
    processed_count = person_count;
    retry_run_ = true;
    retry_pass_failed_ = result_failed_count;
    person_faults_ = std::make_shared<services::PersonFaults>();
    _begin_run(std::move(*records), 0, retry_status(retry_pass_failed_));
}

// A partial result that is there but cannot be read is never written over: the persons it
// holds would be lost and looked up again.
std::optional<std::vector<PersonRecord>> AnalyzerApp::_read_partial_for_start() {
    try {
        return _load_temp_records(*temp_output_path);
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        _update_status(QStringLiteral("无法继续查询：") + text);
        services_.show_message(root, MessageKind::error, QStringLiteral("读取失败"),
                               QStringLiteral("无法读取未完成的结果：") + text);
        return std::nullopt;
    }
}

// A start, by hand or automatic, is the start that every countdown after a page fault would
// make: the automatic starts still counting down are called off.
void AnalyzerApp::_begin_run(std::vector<PersonRecord> processed_people, int initial_done,
                             const QString& status) {
    stop_asked_ = std::make_shared<std::atomic<bool>>(false);
    if (!temp_output_path) {
        temp_output_path = _make_temp_path();
    }
    if (auto_starts_pending_ > 0) {
        auto_starts_pending_ = 0;
        ++auto_starts_called_off_;
    }
    is_running_task = true;
    login_waiting_ = false;
    if (!keep_awake) {
        keep_awake.emplace();
    }
    summary_var.set(QString());
    _reset_progress_ui(initial_done);
    _update_status(status);
    last_tick = _steady_seconds();
    // Written after the status so that a failure to write stays visible; the run goes on.
    _save_job_progress(processed_count);
    _start_worker(_batch_options(std::move(processed_people)));
}

services::BatchOptions AnalyzerApp::_batch_options(std::vector<PersonRecord> processed_people) {
    services::BatchOptions options;
    options.headless = false;
    options.port = services_.browser_port;
    options.browser_profile = services_.browser_profile;
    options.input_path = file_var.get().toStdString();
    options.output_path = temp_output_path->toStdString();
    options.temp_output_path = options.output_path;
    options.processed_people = std::move(processed_people);
    options.processed_count = processed_count;
    options.retry_failed = retry_run_;
    options.search_personal_info = search_personal_var.get();
    options.parallel_tabs = parallel_tabs_var.get();
    const QString mobile = mobile_var.get().trimmed();
    if (!mobile.isEmpty()) {
        options.login_mobile = mobile.toStdString();
    }
    options.portal = services_.portal;
    options.wait_for_login =
        wait_for_login ? services::NO_LOGIN_WAIT_LIMIT : Wait::Duration::zero();
    options.native_clicks = native_clicks;
    options.stop_checker = [stop = stop_asked_] { return stop->load(); };
    options.person_faults = person_faults_;
    options.progress_callback = [this, mailbox = mailbox_](std::size_t done, std::size_t total) {
        mailbox->post([this, done, total] {
            update_progress(static_cast<int>(done), static_cast<int>(total));
        });
    };
    options.status_callback = [this, mailbox = mailbox_](const std::string& text) {
        mailbox->post([this, text] { _on_run_status(QString::fromStdString(text)); });
    };
    return options;
}

// No run is going, so the worker of the previous run has posted its final event, its last act,
// and that event has been handled. It is let go rather than joined: the UI thread never waits
// on a worker.
void AnalyzerApp::_start_worker(services::BatchOptions options) {
    if (worker && worker->joinable()) {
        worker->detach();
    }
    try {
        worker.emplace(&AnalyzerApp::run_task, this, std::move(options), services_.run_batch,
                       mailbox_);
    } catch (const std::system_error& error) {
        worker.reset();
        _on_error(QString::fromUtf8(error.what()));
    }
}

void AnalyzerApp::run_task(services::BatchOptions options, BatchRunner run_batch,
                           std::shared_ptr<UiMailbox> mailbox) {
    const auto report = [this, &mailbox](RunEnd end, const QString& text = QString()) {
        mailbox->post([this, end, text] { _on_run_end(end, text); });
    };
    try {
        run_batch(options);
        report(RunEnd::completed);
    } catch (const services::InterruptedError&) {
        report(RunEnd::stopped);
    } catch (const services::ContinueFetchError& error) {
        report(RunEnd::page_fault, QString::fromUtf8(error.what()));
    } catch (const HeldUpError& error) {
        report(RunEnd::failed, QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        report(RunEnd::failed, QString::fromUtf8(error.what()));
    } catch (...) {
        report(RunEnd::failed, QStringLiteral("未知错误"));
    }
}

void AnalyzerApp::_on_run_end(RunEnd end, const QString& error) {
    // The worker may have ended just before the stop was asked for, while the window still
    // showed the run: the user's stop wins all the same.
    if (end != RunEnd::completed && stop_asked_ && *stop_asked_) {
        end = RunEnd::stopped;
    }
    switch (end) {
        case RunEnd::completed:
            _on_complete();
            return;
        case RunEnd::stopped:
            _on_stopped();
            return;
        case RunEnd::page_fault:
            _on_auto_resume(error);
            return;
        case RunEnd::failed:
            _on_error(error);
            return;
    }
}

// In a pass over the failed persons the engine's plain "querying" says which query goes on.
void AnalyzerApp::_on_run_status(const QString& text) {
    const bool plain_query = text == QString::fromUtf8(services::QUERYING);
    QString shown = plain_query && retry_pass_failed_ > 0 ? retry_status(retry_pass_failed_) : text;
    if (is_running_task && text.startsWith(kPageFaultStatus)) {
        _note_page_fault();
        shown += _fault_lasting_note();
    }
    _update_status(shown);
    _follow_login_wait(text);
}

// The login wait begins with the status that asks the user to log in and ends with the next
// status; meanwhile the window asks for attention again at the services' interval, as a person
// may come by only now and then during a night. The time the wait took is no lookup's, so the
// estimate's clock starts again when it ends; meanwhile the estimate says that the run waits
// rather than keep a figure from before the wait.
void AnalyzerApp::_follow_login_wait(const QString& status) {
    const bool waiting = is_running_task && status == QString::fromUtf8(services::LOGIN_FIRST);
    if (!waiting) {
        login_attention_deferred_ = false;
        if (login_waiting_) {
            login_waiting_ = false;
            if (login_attention_timer_) {
                login_attention_timer_->stop();
            }
            last_tick = _steady_seconds();
            _show_estimate(QStringLiteral("--"));
            _apply_controls();
        }
        return;
    }
    const bool began = !login_waiting_;
    login_waiting_ = true;
    _show_estimate(QStringLiteral("等待登录"));
    _ask_login_attention();
    if (!login_attention_timer_) {
        login_attention_timer_ = new QTimer(context_.get());
        QObject::connect(login_attention_timer_, &QTimer::timeout, context_.get(),
                         [this] { _ask_login_attention(); });
    }
    login_attention_timer_->start(services_.login_attention_interval_ms);
    if (began) {
        _apply_controls();
    }
}

// A window manager shows no request for the active window (and Qt makes none): asked while the
// window is active, the request is made again once the user turns to another window, as a
// person does who goes to the browser's login window or elsewhere.
void AnalyzerApp::_ask_login_attention() {
    services_.ask_attention(root);
    login_attention_deferred_ = root->isActiveWindow();
    if (!deactivation_hook_) {
        deactivation_hook_ = new EventHook(root, [this](QEvent* event) {
            if (event->type() == QEvent::WindowDeactivate && login_attention_deferred_ &&
                login_waiting_) {
                login_attention_deferred_ = false;
                services_.ask_attention(root);
            }
            return false;
        });
    }
}

// The same fault, as long as nothing is answered: the first of a streak starts its clock, and
// past the limit the window asks once for a person and says so; the automatic starts go on.
void AnalyzerApp::_note_page_fault() {
    const double now = _steady_seconds();
    if (!fault_since_) {
        fault_since_ = now;
    }
    _show_estimate(QStringLiteral("--"));
    if (!fault_attention_asked_ && now - *fault_since_ >= kFaultAttentionSeconds) {
        fault_attention_asked_ = true;
        services_.ask_attention(root);
    }
}

QString AnalyzerApp::_fault_lasting_note() const {
    if (!fault_attention_asked_ || !fault_since_) {
        return QString();
    }
    const auto minutes = static_cast<int>((_steady_seconds() - *fault_since_) / 60);
    return QStringLiteral("。页面异常已持续 %1 分钟仍未恢复，请检查浏览器和平台；程序仍在自动重试")
        .arg(minutes);
}

void AnalyzerApp::_answers_came() {
    fault_starts_ = 0;
    fault_since_.reset();
    fault_attention_asked_ = false;
}

void AnalyzerApp::_on_complete() {
    _follow_login_wait(QString());
    _update_status(QStringLiteral("查询完成，可保存结果。"));
    _show_estimate(QStringLiteral("已完成"));
    is_running_task = false;
    retry_pass_failed_ = 0;
    _answers_came();
    keep_awake.reset();
    processed_count = person_count;
    _show_progress_count(processed_count);
    _save_job_progress(processed_count);
    _read_back_result(true);
    _apply_controls();
    services_.ask_attention(root);
}

void AnalyzerApp::_read_back_result(bool summary) {
    std::optional<std::vector<PersonRecord>> records;
    if (_is_completed() && _has_partial_result()) {
        try {
            records = _load_temp_records(*temp_output_path);
        } catch (const std::exception&) {
            // A result that cannot be read gives no summary rather than a wrong one.
        }
    }
    // The button counts by the rule the second pass itself applies.
    result_failed_count = records ? static_cast<int>(services::count_failed(*records)) : 0;
    summary_var.set(records && summary
                        ? QString::fromStdString(services::summary_text(services::summarize(
                              *records, static_cast<std::size_t>(persons_without_id))))
                        : QString());
}

void AnalyzerApp::_on_error(const QString& error) {
    _follow_login_wait(QString());
    _update_status(QStringLiteral("查询出错：") + error);
    // Both before the box, which waits for the user: the run has ended, so the computer may
    // sleep while the box stays open.
    keep_awake.reset();
    services_.ask_attention(root);
    services_.show_message(root, MessageKind::error, QStringLiteral("执行失败"),
                           QStringLiteral("查询失败：") + error);
    is_running_task = false;
    _reset_progress_ui(processed_count);
    _read_back_result(false);
    _apply_controls();
}

// The status counts the automatic starts since the last answer and gives the engine's reason
// when it says more than that a page fault happened.
void AnalyzerApp::_on_auto_resume(const QString& error) {
    _follow_login_wait(QString());
    is_running_task = false;
    ++fault_starts_;
    _note_page_fault();
    const int delay_seconds = std::max(1, (services_.auto_resume_delay_ms + 999) / 1000);
    QString status = QStringLiteral("页面异常（第 %1 次），%2 秒后自动重试")
                         .arg(fault_starts_)
                         .arg(delay_seconds);
    const QString detail = fault_detail(error);
    if (!detail.isEmpty()) {
        status += QStringLiteral("：") + detail;
    }
    _update_status(status + _fault_lasting_note());
    _read_back_result(false);
    _schedule_auto_start();
    _apply_controls();
}

// Behind a dialog the start is held until the last one has closed. Every page fault's start
// comes due on its own; the stop button calls off every start not yet made. The computer stays
// awake until then, and after it only when a run has started.
void AnalyzerApp::_schedule_auto_start() {
    ++auto_starts_pending_;
    QTimer::singleShot(services_.auto_resume_delay_ms, context_.get(),
                       [this, called_off = auto_starts_called_off_] {
                           modal_waits_.start_or_hold([this, called_off] {
                               if (called_off != auto_starts_called_off_) {
                                   return;
                               }
                               --auto_starts_pending_;
                               start_run(true);
                               if (!is_running_task && auto_starts_pending_ == 0) {
                                   keep_awake.reset();
                               }
                               _apply_controls();
                           });
                       });
}

void AnalyzerApp::stop_run() {
    if (!stop_btn->isEnabled()) {
        return;
    }
    const bool start_called_off = auto_starts_pending_ > 0;
    auto_starts_pending_ = 0;
    ++auto_starts_called_off_;
    if (is_running_task && stop_asked_) {
        *stop_asked_ = true;
        _update_status(QStringLiteral("正在停止查询..."));
    } else if (start_called_off) {
        keep_awake.reset();
        _update_status(QStringLiteral("查询已停止"));
    }
    _show_estimate(QStringLiteral("--"));
    _apply_controls();
}

void AnalyzerApp::_on_stopped() {
    _follow_login_wait(QString());
    _update_status(QStringLiteral("查询已停止"));
    _show_estimate(QStringLiteral("--"));
    is_running_task = false;
    keep_awake.reset();
    _read_back_result(false);
    _apply_controls();
}

void AnalyzerApp::save_result() {
    if (!_has_partial_result()) {
        services_.show_message(root, MessageKind::warning, QStringLiteral("无可保存结果"),
                               QStringLiteral("当前没有可保存的结果文件。"));
        return;
    }
    const QString initial_name =
        (file_var.get().isEmpty() ? QString() : QFileInfo(file_var.get()).completeBaseName()) +
        QStringLiteral("_result.xlsx");
    const QString target =
        services_.choose_save_file(root, QStringLiteral("保存查询结果"), QStringLiteral("xlsx"),
                                   QStringLiteral("Excel 文件 (*.xlsx)"), initial_name);
    if (target.isEmpty()) {
        return;
    }
    try {
        write_whole_file(target, read_partial_result(*temp_output_path));
    } catch (const std::exception& error) {
        services_.show_message(root, MessageKind::error, QStringLiteral("保存失败"),
                               QStringLiteral("无法保存文件：") + QString::fromUtf8(error.what()));
        return;
    }
    _update_status(QStringLiteral("已保存到：") + target);
    services_.show_message(root, MessageKind::information, QStringLiteral("保存成功"),
                           QStringLiteral("结果已保存。"));
}

bool AnalyzerApp::_confirm_start(const QString& message) {
    const ModalWait wait(modal_waits_);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    StartConfirmation dialog(root, message, icon_image);
    return dialog.ask();
}

// The job's count as the settings file keeps it for a later start of the program. A failed
// write changes nothing of the run; the status line tells of it.
void AnalyzerApp::_save_job_progress(int count) {
    try {
        _save_paths({.input_file = file_var.get(),
                     .temp_file = temp_output_path,
                     .processed_count = count});
    } catch (const SettingsFileError& error) {
        _report_settings_failure(error);
    }
}

}  // namespace tessel::gui
