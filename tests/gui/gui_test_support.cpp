/*
 * Drives the window controller in tests through one shared offscreen application, and builds the
 * workbooks and settings file it reads. Starting the harness hands the controller a set of
 * callbacks that log each message, question and file dialog in the harness and take the answer
 * from a queue, so no dialog blocks. Time moves only as far as the event helpers let Qt's loop
 * run, while the controller's clocks are a constant and a value the test advances. Workbooks and
 * partial results number persons alike, so a row in one can be matched to a person in the other.
 */
#include "gui_test_support.hpp"

#include <QDir>

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "app_gui/qt_translation.hpp"
#include "app_gui/settings_file.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/person_query.hpp"

namespace tessel::test {

void ensure_application() {
    if (QApplication::instance()) {
        return;
    }
    // Qt picks its platform plugin while the application object is constructed, so this has to be
    // set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, which is why these are
    // static and not locals.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    // Qt's own texts in Chinese, as the program loads them.
    gui::load_qt_translation(*new QApplication(argc, argv));
}

// The body runs before the time is checked, so even 0 milliseconds gives queued events one pass.
void run_events_for(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

// The condition is tested before the clock: one that already holds succeeds even with a timeout of
// 0, and one that comes true in the last pass of events still counts.
bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void GuiHarness::when_modal_dialog_opens(std::function<void(QWidget& dialog)> action) {
    // The watch is a child of the harness's own object, so a timer still polling is destroyed with
    // it and cannot fire into a finished test.
    auto* poll = new QTimer(dialog_watches_.get());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, action = std::move(action)] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) {
            return;
        }
        // Stopped before the action runs, because the action may itself run events and a further
        // tick would hand it the same dialog again. The timer owns the lambda being executed, so
        // it is deleted later from the event loop and not here.
        poll->stop();
        poll->deleteLater();
        action(*dialog);
    });
    poll->start();
}

GuiHarness::GuiHarness() {
    ensure_application();
    if (!home_.isValid()) {
        throw std::runtime_error("no temporary folder");
    }
}

void GuiHarness::write_config(const std::string& text) const {
    // The folder may not exist yet when a test writes settings before starting the controller, and
    // opening a file does not create its folder.
    QDir().mkpath(settings_folder());
    write_text_file(config_path(), text);
}

std::string GuiHarness::read_config() const {
    QFile file(config_path());
    // A missing file reads as an empty string, the same as an empty one; config_exists() tells
    // them apart.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

void GuiHarness::dialog_waits(const QString& title) {
    if (while_dialog_open) {
        while_dialog_open(title);
    }
}

// Plain values such as ports, delays and the batch are taken over at this call, so a test sets
// them before start(). Answers, the dialog hook and the steady clock are looked up through the
// harness at each callback, so they can change while the controller runs. The callbacks hold a
// pointer to the harness, which must outlive whatever uses them.
gui::AppServices GuiHarness::services() {
    gui::AppServices services;
    services.settings_folder = settings_folder();
    services.portal = portal;
    services.browser_port = browser_port;
    services.browser_profile = browser_profile;
    services.auto_resume_delay_ms = auto_resume_delay_ms;
    services.login_attention_interval_ms = login_attention_interval_ms;
    services.brief_status_ms = brief_status_ms;
    services.instance_port = instance_port;
    services.update_server_url = update_server_url;
    services.show_message = [this](QWidget*, gui::MessageKind kind, const QString& title,
                                   const QString& text) {
        messages.push_back({kind, title, text});
        dialog_waits(title);
    };
    services.ask_yes_no = [this](QWidget*, const QString& title, const QString& text) {
        // The question is logged before the hook runs and the answer taken after it, so the hook
        // can see the question and still queue its answer. The file dialogs keep the same order.
        questions.push_back({title, text});
        dialog_waits(title);
        if (yes_no_answers.empty()) {
            return false;
        }
        const bool answer = yes_no_answers.front();
        yes_no_answers.pop_front();
        return answer;
    };
    services.choose_open_file = [this](QWidget*, const QString& title, const QString& filter) {
        open_dialogs.push_back({title, filter});
        dialog_waits(title);
        if (open_answers.empty()) {
            return QString();
        }
        const QString answer = open_answers.front();
        open_answers.pop_front();
        return answer;
    };
    services.choose_save_file = [this](QWidget*, const QString& title, const QString& suffix,
                                       const QString& filter, const QString& initial_name) {
        save_dialogs.push_back({title, suffix, filter, initial_name});
        dialog_waits(title);
        if (save_answers.empty()) {
            return QString();
        }
        const QString answer = save_answers.front();
        save_answers.pop_front();
        return answer;
    };
    services.open_url = [this](const QUrl& address) { opened_urls.push_back(address); };
    services.ask_attention = [this](QWidget*) { ++attention_requests; };
    services.now = [] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    };
    services.steady_now = [this] { return steady_time; };
    services.exit_immediately = [this] { ++immediate_exits; };
    services.run_batch = run_batch ? run_batch : tessel::services::handle_with_progress;
    return services;
}

// A second call acts as a restart on the same home folder, with settings and recorded calls kept.
// The old controller goes first, while the window it was given still exists; references from an
// earlier start are then invalid.
gui::AnalyzerApp& GuiHarness::start() {
    app_.reset();
    root_ = std::make_unique<QWidget>();
    app_ = std::make_unique<gui::AnalyzerApp>(root_.get(), services());
    return *app_;
}

void write_person_workbook(const QString& path, int persons, const std::vector<int>& without_id) {
    const std::string file = path.toStdString();
    lxw_workbook* book = workbook_new(file.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    const char* headers[] = {"姓名", "身份证号", "手机号", "住址"};
    for (int column = 0; column < 4; ++column) {
        worksheet_write_string(sheet, 0, column, headers[column], nullptr);
    }
    for (int row = 1; row <= persons; ++row) {
        // Adding 100000 keeps the number at six digits: row 7 gives 100007, hence the ID
        // 110101199001100007 with 18 digits and the mobile 13900100007 with 11.
        const std::string number = std::to_string(100000 + row);
        worksheet_write_string(sheet, row, 0, ("人员" + number).c_str(), nullptr);
        if (std::find(without_id.begin(), without_id.end(), row) == without_id.end()) {
            worksheet_write_string(sheet, row, 1, ("110101199001" + number).c_str(), nullptr);
        }
        worksheet_write_string(sheet, row, 2, ("13900" + number).c_str(), nullptr);
        worksheet_write_string(sheet, row, 3, "北京市东城区", nullptr);
    }
    // libxlsxwriter creates the file and frees the book only here, so a path that cannot be
    // written shows up at this call.
    if (workbook_close(book) != LXW_NO_ERROR) {
        throw std::runtime_error("cannot write " + file);
    }
}

void write_partial_result(const QString& path, int records, const std::vector<int>& failed,
                          const std::vector<int>& without_id) {
    std::vector<PersonRecord> rows;
    // Counts rows written, not persons passed: 3 records with person 2 lacking an ID number hold
    // persons 1, 3 and 4. The numbers in failed are person numbers too, not row positions.
    for (int i = 1; static_cast<int>(rows.size()) < records; ++i) {
        if (std::find(without_id.begin(), without_id.end(), i) != without_id.end()) {
            continue;
        }
        const std::string number = std::to_string(100000 + i);
        PersonRecord row = {{field::full_name, "人员" + number},
                            {field::id_number, "110101199001" + number},
                            {field::mobile, "13900" + number},
                            {field::address, "北京市东城区"}};
        if (std::find(failed.begin(), failed.end(), i) == failed.end()) {
            row[field::insurance_type] = "城乡居民基本医疗保险";
        } else {
            row[field::remark] = FAILED_REMARK;
        }
        rows.push_back(std::move(row));
    }
    data::save_person_info(path.toStdString(), rows);
}

void write_text_file(const QString& path, const std::string& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size())) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

std::optional<std::string> setting(const GuiHarness& harness, const char* section,
                                   const char* key) {
    return gui::read_settings_file(harness.config_path()).value(section, key);
}

// The records in the partial result and the count in the settings are independent, so a test can
// make them disagree. Text in extra_sections must end with a line break, or the paths header would
// run on from its last line.
UnfinishedJob write_unfinished_job(GuiHarness& harness, int persons, int records, int count,
                                   const std::string& extra_sections,
                                   const QString& workbook_name) {
    UnfinishedJob job{harness.scratch(workbook_name),
                      harness.settings_folder() + "/tessel_result_1700000000_abcdef.xlsx"};
    QDir().mkpath(harness.settings_folder());
    write_person_workbook(job.workbook, persons);
    write_partial_result(job.partial, records);
    harness.write_config(extra_sections + "[paths]\ninput_file = " + job.workbook.toStdString() +
                         "\ntemp_result = " + job.partial.toStdString() +
                         "\nprocessed_count = " + std::to_string(count) + "\n\n");
    return job;
}

UnfinishedJob write_completed_job(GuiHarness& harness, int persons,
                                  const std::vector<int>& failed) {
    UnfinishedJob job = write_unfinished_job(harness, persons, persons, persons);
    // Replaces the partial result just written, in which every lookup succeeded, with one holding
    // the failed lookups; the settings already name this path and count all persons as done.
    write_partial_result(job.partial, persons, failed);
    return job;
}

}  // namespace tessel::test
