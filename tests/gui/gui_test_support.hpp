#pragma once

// A window controller on Qt's offscreen platform with every dialog answered in code, a home
// folder of its own and an instance lock on any free port; workbooks for it to read.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_gui/analyzer_app.hpp"

namespace tessel::test {

// Creates the one QApplication of the test program, on the offscreen platform.
void ensure_application();

// Lets queued events and timers of the given age run.
void run_events_for(int milliseconds);

struct ShownMessage {
    gui::MessageKind kind;
    QString title;
    QString text;
};

struct AskedQuestion {
    QString title;
    QString text;
};

struct OpenDialog {
    QString title;
    QString filter;
};

struct SaveDialog {
    QString title;
    QString default_suffix;
    QString filter;
    QString initial_name;
};

// Lets events run until condition holds or timeout_ms have passed; gives the condition.
bool wait_until(const std::function<bool()>& condition, int timeout_ms);

class GuiHarness {
  public:
    GuiHarness();

    // Folder of the settings file; created by the controller at start-up.
    QString settings_folder() const { return home_.path() + "/.tessel_analyzer"; }
    QString config_path() const { return settings_folder() + "/config.ini"; }
    // A path in a scratch folder outside the settings folder.
    QString scratch(const QString& name) const { return home_.path() + "/" + name; }

    void write_config(const std::string& text) const;
    std::string read_config() const;
    bool config_exists() const { return QFile::exists(config_path()); }

    // Constructs the controller on a new window with the recorded services.
    gui::AnalyzerApp& start();
    // The controller already started, or a new one.
    gui::AnalyzerApp& start_once() { return app_ ? *app_ : start(); }
    gui::AnalyzerApp& app() { return *app_; }
    QWidget& window() { return *root_; }

    gui::AppServices services();

    // Hands the next modal dialog to action as soon as it is open (checked every 10 ms); a
    // watch that has seen no dialog ends with the harness.
    void when_modal_dialog_opens(std::function<void(QWidget& dialog)> action);

    std::vector<ShownMessage> messages;
    std::vector<AskedQuestion> questions;
    std::vector<OpenDialog> open_dialogs;
    std::vector<SaveDialog> save_dialogs;
    std::vector<QUrl> opened_urls;
    // How often the window asked for the user's attention.
    int attention_requests = 0;
    std::deque<bool> yes_no_answers;  // answers to questions, oldest first; No when empty
    // Runs while a message box, a question or a file dialog waits for the user, with its title,
    // as a user reading it would let time pass; the event loop runs only when it runs events,
    // as a real dialog's does.
    std::function<void(const QString& title)> while_dialog_open;
    std::deque<QString> open_answers;  // chosen files, oldest first; cancelled when empty
    std::deque<QString>
        save_answers;  // targets of save dialogs, oldest first; cancelled when empty
    // The steady clock the controller reads; tests move it on.
    std::chrono::steady_clock::time_point steady_time{std::chrono::hours(1)};
    void advance_clock(double seconds) {
        steady_time += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
    // What the engine gets: the portal with its timings, the browser, the resumption delay.
    services::PortalSettings portal{.origin = "http://127.0.0.1:1", .timings = {}};
    int browser_port = 1;
    std::filesystem::path browser_profile;
    int auto_resume_delay_ms = 50;
    // While a run waits for the login, the window asks for attention again this often.
    int login_attention_interval_ms = 600000;
    // How long the saved-mobile note covers the status.
    int brief_status_ms = 100;
    // The batch the worker runs; the engine's own when empty.
    gui::BatchRunner run_batch;
    int immediate_exits = 0;
    std::uint16_t instance_port = 0;
    // The vendor service; by default an address where nothing answers.
    QString update_server_url = QStringLiteral("http://127.0.0.1:1");

  private:
    void dialog_waits(const QString& title);

    std::unique_ptr<QObject> dialog_watches_ = std::make_unique<QObject>();
    QTemporaryDir home_;
    std::unique_ptr<QWidget> root_;
    std::unique_ptr<gui::AnalyzerApp> app_;
};

// A person workbook with the usual one-row header and persons data rows; the rows numbered
// in without_id (from 1) have no ID number.
void write_person_workbook(const QString& path, int persons,
                           const std::vector<int>& without_id = {});

// The window's status after a page fault while its automatic start counts down.
inline bool is_page_fault_countdown(const QString& status) {
    return status.startsWith(QStringLiteral("页面异常（第 ")) &&
           status.contains(QStringLiteral("秒后自动重试"));
}

// The remark of a lookup the portal did not answer properly.
inline constexpr const char* FAILED_REMARK = "发生异常，请重新查询或人工核对";

// A partial-result workbook as the batch driver writes it, with rows for the first `records`
// persons of write_person_workbook that have an ID number (those numbered in without_id, from
// 1, have none): residents, except those numbered in failed, which hold a failed lookup.
void write_partial_result(const QString& path, int records, const std::vector<int>& failed = {},
                          const std::vector<int>& without_id = {});

void write_text_file(const QString& path, const std::string& text);

// An entry of the harness's settings file as the program reads it; none when missing.
std::optional<std::string> setting(const GuiHarness& harness, const char* section, const char* key);

// An unfinished job on disk: a workbook of `persons` in the scratch folder, a partial result
// of `records` in the settings folder, and a settings file naming both with `count` done;
// `extra_sections` (whole INI sections) stand before the paths section.
struct UnfinishedJob {
    QString workbook;
    QString partial;
};
UnfinishedJob write_unfinished_job(GuiHarness& harness, int persons, int records, int count,
                                   const std::string& extra_sections = "",
                                   const QString& workbook_name = "persons.xlsx");

// A completed job on disk: every person done, those numbered in failed (from 1) failed.
UnfinishedJob write_completed_job(GuiHarness& harness, int persons, const std::vector<int>& failed);

}  // namespace tessel::test
