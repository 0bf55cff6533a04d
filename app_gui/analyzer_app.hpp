#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app_gui/app_services.hpp"
#include "app_gui/bound_value.hpp"
#include "app_gui/instance_lock.hpp"
#include "app_gui/modal_wait.hpp"
#include "app_gui/ui_mailbox.hpp"
#include "app_gui/window_controls.hpp"
#include "tessel_analyzer/person_record.hpp"
#include "tessel_analyzer/platform/keep_awake.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSocketNotifier;
class QPushButton;
class QSpinBox;
class QTimer;
class QWidget;

namespace tessel::gui {

class EventHook;
struct VersionCheckOutcome;

// The changes _save_paths makes to the [paths] section of the settings file.
struct PathsUpdate {
    std::optional<QString> input_file{};  // set input_file (the empty text included)
    std::optional<QString> temp_file{};   // set temp_result, unless clear_temp
    bool clear_temp = false;              // remove temp_result
    bool clear_input = false;             // remove input_file, unless input_file is given
    std::optional<long long> processed_count{};
};

// The controller of the main window: it owns every widget, the values they show, the state of
// the job and the settings file. All of it lives on the UI thread; other threads reach it only
// through the _async operations, which post to that thread.
class AnalyzerApp {
  public:
    // Runs the whole start-up on root. When another instance holds the lock, start-up ends
    // after the lock: a box says so and root closes 100 ms after the box.
    AnalyzerApp(QWidget* root, AppServices services);
    ~AnalyzerApp();
    AnalyzerApp(const AnalyzerApp&) = delete;
    AnalyzerApp& operator=(const AnalyzerApp&) = delete;

    QWidget* root;
    BoundValue<QString> file_var{QString()};
    BoundValue<QString> status_var{QStringLiteral("等待选择数据文件")};
    BoundValue<int> progress_var{0};
    int progress_total = 1;
    std::optional<QString> temp_output_path;
    int person_count = 0;
    // Of those, the persons without an ID number, who get no row.
    int persons_without_id = 0;
    // Why no run can start on the workbook, as its 没有数据 box says: no person has an ID
    // number. Empty when someone has one.
    QString missing_id_numbers;
    int processed_count = 0;
    bool is_running_task = false;
    // Keeps the computer awake while a run goes on and while the automatic start after a page
    // fault is pending. Made and ended on the UI thread, which lasts the whole job.
    std::optional<platform::KeepAwake> keep_awake;
    std::optional<std::thread> worker;
    BoundValue<QString> estimate_var{QStringLiteral("--")};
    BoundValue<QString> eta_text_var{QStringLiteral("预计完成：--")};
    std::vector<double> durations_all;
    std::optional<double> last_tick;
    QString user_conf_dir;
    QString config_path;
    std::optional<QString> cached_input_path;
    std::optional<QString> cached_temp_path;
    int cached_processed_count = 0;
    std::optional<QIcon> icon_image;
    BoundValue<QString> mobile_var{QString()};
    bool mobile_editing = false;
    BoundValue<bool> search_personal_var{false};
    // Lookup tabs of a batch, 1 to MAX_PARALLEL_TABS (the spin box of the option row).
    BoundValue<int> parallel_tabs_var{1};
    // A run that finds the portal's login page waits for the person (wait_for_login in section
    // query of the settings file, on unless it says 0).
    bool wait_for_login = true;
    // The lookups click with the browser's own input events (native_clicks in section query,
    // off unless it says 1).
    bool native_clicks = false;
    // What the completed job's result holds, one line under the status; empty when the job is
    // not completed or its result could not be read.
    BoundValue<QString> summary_var{QString()};
    // Failed persons in the completed job's result as last read back; 0 when not read.
    int result_failed_count = 0;
    std::unique_ptr<InstanceLock> instance_lock;
    bool update_required = false;
    QVariantMap update_info;
    bool _update_dialog_shown = false;

    QLineEdit* file_entry = nullptr;
    QPushButton* select_btn = nullptr;
    QLineEdit* mobile_entry = nullptr;
    QCheckBox* search_checkbox = nullptr;
    QSpinBox* parallel_spin = nullptr;
    QPushButton* start_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* retry_btn = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* update_btn = nullptr;
    QPushButton* site_btn = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* progress_label = nullptr;
    QLabel* estimate_label = nullptr;
    QLabel* status_label = nullptr;
    QLabel* summary_label = nullptr;

    // Posting from any thread to the UI thread, in the order of the calls.
    void _set_status_async(const QString& text);
    void _warn_async(const QString& title, const QString& text);

    // Window, start-up and close.
    bool _acquire_single_instance();
    void _load_icons();
    void _build_style();
    void _build_layout();
    void _bind_close_event();
    void _on_close();

    // Settings file and the resumable job.
    void _load_config();
    void _save_paths(const PathsUpdate& update);
    void _apply_cached_paths();
    // Reads the person workbook for its persons, setting person_count, persons_without_id and
    // missing_id_numbers. Throws what the reader throws.
    std::vector<PersonRecord> _read_person_sheet(const QString& path);
    // Also gives the persons read, none when the workbook cannot be read.
    std::vector<PersonRecord> _reload_person_count(
        const QString& path, std::optional<int> processed_override = std::nullopt);
    void choose_file();
    void edit_mobile();
    void _persist_mobile();
    void _persist_search_option();
    void _persist_parallel_tabs();
    void _clear_temp_result();
    QString _make_temp_path() const;
    // The records of a partial result; none when there is no file. Throws WorkbookReadError
    // naming a file that is there but cannot be read.
    std::vector<PersonRecord> _load_temp_records(const QString& path) const;

    // Job conditions.
    bool _is_completed() const;
    bool _has_partial_result() const;

    // Run control. start_run, the final events and save_result run on the UI thread;
    // run_task is the worker's body: it reads nothing of the controller (the batch it runs is
    // a copy of the services' one) and reports only through the mailbox.
    void start_run(bool automatic = false);
    // The second pass over the persons whose lookup failed: handler of the retry button (auto
    // false) and of the automatic resumption of an interrupted pass (auto true).
    void retry_failed();
    void run_task(services::BatchOptions options, BatchRunner run_batch,
                  std::shared_ptr<UiMailbox> mailbox);
    // Handler of the stop button: a run going on ends within a moment as an interruption
    // (_on_stopped), an automatic start counting down is called off.
    void stop_run();
    // How a run ended, as its worker reports it.
    enum class RunEnd { completed, stopped, page_fault, failed };
    // The one handler of a run's end: a run that ends otherwise than completed once the user
    // asked for the stop (a page fault, a lost browser or login, an error) ends stopped, so
    // that nothing starts by itself. Calls the handler of the end below.
    void _on_run_end(RunEnd end, const QString& error);
    void _on_complete();
    // The run ended because the user stopped it: the person under way has no row, the partial
    // result and the count done stay, and the start button offers to go on.
    void _on_stopped();
    void _on_error(const QString& error);
    void _on_auto_resume(const QString& error);
    // A status text of the run; the one that asks the user to log in also asks for attention.
    void _on_run_status(const QString& text);
    void save_result();
    bool _confirm_start(const QString& message);
    // Sets every control of the window from the window's state; called wherever that changes.
    void _apply_controls();
    JobPhase _job_phase() const;
    WindowFacts _window_facts() const;
    // Reads the completed job's result back for its failed persons and, with summary true,
    // shows what came out; a job that is not completed, or a result that cannot be read,
    // counts no failed person and shows no summary.
    void _read_back_result(bool summary);

    // Progress and the time estimate.
    void update_progress(int done, int total);
    void _update_status(const QString& text);
    void _update_estimate(int done);
    static QString _format_duration(double seconds);
    void _reset_progress_ui(int initial_done = 0);

    // Update check and the upgrade lock. _report_install and check_updates each start a
    // background thread that makes the call; its effects are posted to the UI thread.
    void _start_update_service();
    void _report_install();
    void check_updates(bool manual = false);
    void _apply_version_check(const VersionCheckOutcome& outcome, bool manual);
    void _handle_update_required(const std::optional<QVariantMap>& info, bool automatic = true);
    void _show_update_dialog(const QVariantMap& info, bool automatic = true);

  private:
    void _count_modal_waits();
    void _answer_later_starts();
    bool _may_start();
    void _destroy_window();
    void _bind_values();
    void _stop_mobile_edit();
    void _report_settings_failure(const std::exception& error);
    void _save_job_progress(int count);
    void _write_query_entry(const char* key, const std::string& value);
    std::optional<std::vector<PersonRecord>> _read_partial_for_start();
    void _begin_run(std::vector<PersonRecord> processed_people, int initial_done,
                    const QString& status);
    services::BatchOptions _batch_options(std::vector<PersonRecord> processed_people);
    void _start_worker(services::BatchOptions options);
    double _steady_seconds() const;

    // Starts the job again after a page fault, unless stopped first (_on_auto_resume).
    void _schedule_auto_start();
    // While a run waits for the login, asks for attention again at the services' interval.
    void _follow_login_wait(const QString& status);
    void _ask_login_attention();
    // A page fault with nothing answered since the first of its kind: the estimate has nothing
    // to go on, and once the fault has lasted long the window asks for a person.
    void _note_page_fault();
    void _answers_came();
    QString _fault_lasting_note() const;
    // Shows text for a moment, then the status that stood before it again.
    void _show_brief_status(const QString& text);
    void _show_estimate(const QString& estimate);
    void _show_progress_count(int done);

    AppServices services_;
    // The latest run was started as a pass over the failed persons of a completed job.
    bool retry_run_ = false;
    // The failed persons of the pass over them that goes on (through its automatic starts and
    // a continuation by hand) until the job completes; 0 when no pass goes on.
    int retry_pass_failed_ = 0;
    // The run going on waits for the user to log in to the portal.
    bool login_waiting_ = false;
    // The window was the active one when the login wait asked for attention, so no window
    // manager showed it: it asks again as soon as the user turns to another window.
    bool login_attention_deferred_ = false;
    // Page faults (automatic starts and a tab's own retries) since the last answer; when the
    // first of them came (steady clock, seconds), and whether the window has asked for a
    // person about them.
    int fault_starts_ = 0;
    std::optional<double> fault_since_;
    bool fault_attention_asked_ = false;
    // The stop of the run going on, asked for by the stop button; the run's stop check reads it.
    std::shared_ptr<std::atomic<bool>> stop_asked_;
    // The page faults of each person in the job's runs: a job's automatic starts share them,
    // a new job and a second pass start them anew.
    std::shared_ptr<services::PersonFaults> person_faults_ =
        std::make_shared<services::PersonFaults>();
    // Automatic starts counting down (or waiting behind a dialog), and how often the stop
    // button has called them off: a start due after that is dropped.
    int auto_starts_pending_ = 0;
    int auto_starts_called_off_ = 0;
    // Sent in both calls to the update service.
    std::string installation_id_;
    // Receiver of posted tasks and widget signals: deleting it with the controller drops
    // whatever would still reach a controller that is gone.
    std::unique_ptr<QObject> context_;
    // Dialogs open and waiting for the user (message boxes, questions, file dialogs, the start
    // confirmation), and the automatic start held while one is.
    ModalWaits modal_waits_;
    // The way from other threads to context_, closed when the controller goes.
    std::shared_ptr<UiMailbox> mailbox_;
    QPointer<EventHook> close_guard_;
    QPointer<EventHook> mobile_field_hook_;
    QPointer<EventHook> deactivation_hook_;
    QPointer<QSocketNotifier> instance_notifier_;
    // The reminder while a run waits for the login, a child of context_.
    QPointer<QTimer> login_attention_timer_;
};

}  // namespace tessel::gui
