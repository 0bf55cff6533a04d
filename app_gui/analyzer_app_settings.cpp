#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <limits>
#include <optional>

#include "app_gui/analyzer_app.hpp"
#include "app_gui/settings_file.hpp"
#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/services/result_summary.hpp"
#include "tessel_analyzer/services/resume_point.hpp"

namespace tessel::gui {
namespace {

constexpr const char* kPaths = "paths";
constexpr const char* kLogin = "login";
constexpr const char* kQuery = "query";
constexpr const char* kParallelTabs = "parallel_tabs";
constexpr const char* kWaitForLogin = "wait_for_login";
constexpr const char* kNativeClicks = "native_clicks";
const QString kInitialStatus = QStringLiteral("等待选择数据文件");

// An empty path counts as absent, while a directory at the path counts as present.
bool exists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

// A missing entry and an empty one look the same to the caller: both give an empty string.
QString text_of(const IniDocument& settings, const char* section, const char* key) {
    return QString::fromStdString(settings.value(section, key).value_or(std::string()));
}

// Turns the empty string that stands for "no path" in the settings text into the nullopt that the
// cached_ fields and PathsUpdate use for it.
std::optional<QString> unless_empty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString error_text(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A number of lookup tabs that is missing, unreadable or out of range gives one tab.
int parallel_tabs_from(const std::optional<std::string>& value) {
    // Missing or unreadable text becomes 0, which fails the range test below and so ends as 1. The
    // test comes before the cast, so the narrowing only sees a value already in range.
    const long long tabs = parse_ini_integer(value.value_or("")).value_or(0);
    return tabs >= 1 && tabs <= config::MAX_PARALLEL_TABS ? static_cast<int>(tabs) : 1;
}

QString persons_found_status(int count) {
    return QStringLiteral("检测到 %1 人，准备运行").arg(count);
}

}  // namespace

void AnalyzerApp::_load_config() {
    IniDocument settings;
    try {
        settings = read_settings_file(config_path);
    } catch (const SettingsFileError& error) {
        _report_settings_failure(error);
    }
    mobile_var.set(text_of(settings, kLogin, "mobile"));
    if (settings.has_section(kQuery)) {
        search_personal_var.set(
            parse_ini_bool(settings.value(kQuery, "search_personal_info").value_or(""))
                .value_or(false));
        parallel_tabs_var.set(parallel_tabs_from(settings.value(kQuery, kParallelTabs)));
        // 0 (no, false, off) turns the wait off; anything else, or nothing, keeps it.
        wait_for_login =
            parse_ini_bool(settings.value(kQuery, kWaitForLogin).value_or("")).value_or(true);
        // 1 (yes, true, on) clicks with the browser's own input; anything else keeps the
        // clicks made by the page's script.
        native_clicks =
            parse_ini_bool(settings.value(kQuery, kNativeClicks).value_or("")).value_or(false);
    }
    QString input_path;
    QString temp_path;
    long long count = 0;
    if (settings.has_section(kPaths)) {
        input_path = text_of(settings, kPaths, "input_file");
        temp_path = text_of(settings, kPaths, "temp_result");
        count =
            parse_ini_integer(settings.value(kPaths, "processed_count").value_or("")).value_or(0);
    }

    bool rewrite = false;
    if (!input_path.isEmpty() && !exists(input_path)) {
        input_path.clear();
        rewrite = true;
    }
    if (!temp_path.isEmpty() && !exists(temp_path) && count > 0) {
        temp_path.clear();
        rewrite = true;
    }
    if (rewrite) {
        try {
            _save_paths({.input_file = unless_empty(input_path),
                         .temp_file = unless_empty(temp_path),
                         .clear_temp = temp_path.isEmpty(),
                         .clear_input = input_path.isEmpty(),
                         .processed_count = count != 0 ? std::optional(count) : std::nullopt});
        } catch (const SettingsFileError& error) {
            _report_settings_failure(error);
        }
    }

    cached_input_path = unless_empty(input_path);
    cached_temp_path = unless_empty(temp_path);
    cached_processed_count =
        static_cast<int>(std::clamp<long long>(count, 0, std::numeric_limits<int>::max()));
}

// Fields left unset in the update leave their entries as stored, so a caller names only what
// changes. When both are given, a new input path wins over clear_input, but clear_temp wins over a
// new temp path. Throws SettingsFileError to the caller.
void AnalyzerApp::_save_paths(const PathsUpdate& update) {
    IniDocument settings = read_settings_file(config_path);
    settings.add_section(kPaths);
    if (update.input_file) {
        settings.set(kPaths, "input_file", update.input_file->toStdString());
    } else if (update.clear_input) {
        settings.remove(kPaths, "input_file");
    }
    if (update.clear_temp) {
        settings.remove(kPaths, "temp_result");
    } else if (update.temp_file) {
        settings.set(kPaths, "temp_result", update.temp_file->toStdString());
    }
    if (update.processed_count) {
        settings.set(kPaths, "processed_count", std::to_string(*update.processed_count));
    }
    write_settings_file(config_path, settings);
}

void AnalyzerApp::_apply_cached_paths() {
    std::vector<PersonRecord> people;
    if (cached_input_path && exists(*cached_input_path)) {
        file_var.set(*cached_input_path);
        people = _reload_person_count(*cached_input_path, cached_processed_count);
    } else {
        cached_input_path.reset();
        cached_processed_count = 0;
    }

    if (cached_temp_path && exists(*cached_temp_path)) {
        temp_output_path = *cached_temp_path;
        std::optional<QString> unreadable;
        std::vector<PersonRecord> records;
        try {
            records = _load_temp_records(*temp_output_path);
        } catch (const std::exception& error) {
            unreadable = error_text(error);
        }
        // The remembered count may run ahead of the partial result: the last progress report
        // comes before that person's write, and an exit or a crash may fall in between. Done
        // are only the positions that the records prove, by the rule the batch itself applies
        // at its next start. A file that cannot be read keeps its count: the start refuses it
        // rather than begin anew.
        processed_count =
            unreadable ? std::min(cached_processed_count, person_count)
                       : static_cast<int>(
                             services::resume_point(people, records, cached_processed_count).done);
        _reset_progress_ui(processed_count);
        if (unreadable) {
            status_var.set(QStringLiteral("无法读取未完成的结果：") + *unreadable);
        } else if (status_var.get().isEmpty() || status_var.get() == kInitialStatus) {
            status_var.set(QStringLiteral("检测到未完成的结果，可直接导出或继续查询。"));
        }
        _read_back_result(true);
    } else {
        cached_temp_path.reset();
        processed_count = std::min(cached_processed_count, person_count);
        _reset_progress_ui(processed_count);
    }
    _apply_controls();
}

std::vector<PersonRecord> AnalyzerApp::_read_person_sheet(const QString& path) {
    data::PersonSheet sheet = data::load_person_sheet(path.toStdString());
    const auto missing = data::missing_id_numbers(sheet);
    person_count = static_cast<int>(sheet.persons.size());
    persons_without_id = static_cast<int>(services::count_without_id_number(sheet.persons));
    missing_id_numbers = missing ? QString::fromStdString(missing->text) : QString();
    return std::move(sheet.persons);
}

std::vector<PersonRecord> AnalyzerApp::_reload_person_count(const QString& path,
                                                            std::optional<int> processed_override) {
    std::vector<PersonRecord> people;
    try {
        people = _read_person_sheet(path);
    } catch (const std::exception& error) {
        status_var.set(QStringLiteral("读取文件失败：") + error_text(error));
        return {};
    }
    progress_total = std::max(person_count, 1);
    processed_count = processed_override ? std::clamp(*processed_override, 0, person_count) : 0;
    _reset_progress_ui(processed_count);
    status_var.set(persons_found_status(person_count));
    return people;
}

// The job on hand (its partial or complete result, its count) is discarded only once a new
// person workbook has been chosen and read: a cancelled dialog, or a workbook that cannot be
// read, leaves it as it was.
void AnalyzerApp::choose_file() {
    // Dialogs wait with the event loop running: a run, a countdown or the lock may have come
    // meanwhile, and then the job stays.
    const auto may_select = [this] { return controls_for(_window_facts()).select; };
    if (!may_select()) {
        return;
    }
    const bool discards = _has_partial_result();
    if (discards &&
        !services_.ask_yes_no(
            root, QStringLiteral("提示"),
            QStringLiteral("重新选择文件会丢弃当前已处理的数据，请先保存好数据。确定继续吗？"))) {
        return;
    }
    if (!may_select()) {
        return;
    }
    const QString path = services_.choose_open_file(root, QStringLiteral("选择数据来源 Excel"),
                                                    QStringLiteral("Excel 文件 (*.xlsx *.xls)"));
    if (path.isEmpty() || !may_select()) {
        return;
    }
    try {
        _read_person_sheet(path);
    } catch (const std::exception& error) {
        services_.show_message(root, MessageKind::error, QStringLiteral("读取失败"),
                               QStringLiteral("无法读取文件：") + error_text(error));
        status_var.set(QStringLiteral("读取文件失败：") + error_text(error));
        return;
    }
    if (discards) {
        _clear_temp_result();
    }
    file_var.set(path);
    status_var.set(persons_found_status(person_count));
    processed_count = 0;
    temp_output_path.reset();
    _read_back_result(false);
    _reset_progress_ui(0);
    try {
        _save_paths({.input_file = path, .clear_temp = true});
    } catch (const SettingsFileError& error) {
        _report_settings_failure(error);
    }
}

void AnalyzerApp::edit_mobile() {
    if (!controls_for(_window_facts()).mobile_editable || mobile_editing) {
        return;
    }
    mobile_editing = true;
    mobile_entry->setReadOnly(false);
    mobile_entry->setFocus(Qt::MouseFocusReason);
    mobile_entry->end(false);
}

void AnalyzerApp::_persist_mobile() {
    if (!mobile_editing) {
        return;
    }
    bool saved = true;
    try {
        IniDocument settings = read_settings_file(config_path);
        settings.set(kLogin, "mobile", mobile_entry->text().trimmed().toStdString());
        write_settings_file(config_path, settings);
    } catch (const SettingsFileError& error) {
        saved = false;
        _report_settings_failure(error);
    }
    _stop_mobile_edit();
    if (saved) {
        _show_brief_status(QStringLiteral("手机号已保存"));
    }
}

// The note stands for a moment; the status it covered comes back unless another took its place.
void AnalyzerApp::_show_brief_status(const QString& text) {
    const QString covered = status_var.get();
    status_var.set(text);
    if (covered.isEmpty() || covered == text) {
        return;
    }
    QTimer::singleShot(services_.brief_status_ms, context_.get(), [this, text, covered] {
        if (status_var.get() == text) {
            status_var.set(covered);
        }
    });
}

void AnalyzerApp::_stop_mobile_edit() {
    mobile_entry->setReadOnly(true);
    mobile_editing = false;
}

void AnalyzerApp::_persist_search_option() {
    _write_query_entry("search_personal_info", search_personal_var.get() ? "True" : "False");
}

void AnalyzerApp::_persist_parallel_tabs() {
    _write_query_entry(kParallelTabs, std::to_string(parallel_tabs_var.get()));
}

void AnalyzerApp::_write_query_entry(const char* key, const std::string& value) {
    try {
        IniDocument settings = read_settings_file(config_path);
        settings.set(kQuery, key, value);
        write_settings_file(config_path, settings);
    } catch (const SettingsFileError& error) {
        _report_settings_failure(error);
    }
}

void AnalyzerApp::_clear_temp_result() {
    if (temp_output_path && exists(*temp_output_path)) {
        QFile::remove(*temp_output_path);
    }
    temp_output_path.reset();
    processed_count = 0;
    person_faults_ = std::make_shared<services::PersonFaults>();
    retry_pass_failed_ = 0;
    _answers_came();
    _read_back_result(false);
    try {
        _save_paths({.clear_temp = true, .processed_count = 0});
    } catch (const SettingsFileError& error) {
        _report_settings_failure(error);
    }
    _apply_controls();
}

// Only builds a name and creates no file. At second 1700000000 with the random part 3fa9c1 it is
// tessel_result_1700000000_3fa9c1.xlsx; the six random hex digits tell apart names made within the
// same second.
QString AnalyzerApp::_make_temp_path() const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(services_.now().time_since_epoch());
    const QString random_part = QUuid::createUuid().toString(QUuid::Id128).left(6);
    return QDir(user_conf_dir)
        .filePath(QStringLiteral("tessel_result_%1_%2.xlsx").arg(seconds.count()).arg(random_part));
}

std::vector<PersonRecord> AnalyzerApp::_load_temp_records(const QString& path) const {
    return data::read_result_records(path.toStdString());
}

void AnalyzerApp::_report_settings_failure(const std::exception& error) {
    status_var.set(QStringLiteral("设置文件出错：") + error_text(error));
}

}  // namespace tessel::gui
