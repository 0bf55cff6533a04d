#include "tessel_analyzer/services/person_query.hpp"

#include <algorithm>
#include <random>

#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/crawler/earlier_tabs.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/data/cell_text.hpp"
#include "tessel_analyzer/data/person_sheet.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/pause.hpp"
#include "tessel_analyzer/services/payment_lookup.hpp"
#include "tessel_analyzer/services/portal_steps.hpp"
#include "tessel_analyzer/services/resume_point.hpp"
#include "tessel_analyzer/services/unit_lookup.hpp"

namespace tessel::services {
namespace {

constexpr const char* RESIDENT_SCHEME = "城乡居民基本医疗保险";
constexpr const char* LOGIN_FIRST = "请先前往浏览器登录平台";
constexpr const char* QUERYING = "正在查询，请稍候...";

// The browser tabs of one batch.
struct BatchTabs {
    crawler::Browser browser;
    crawler::Tab page;
    std::optional<crawler::Tab> personal_info_tab;
};

crawler::LaunchOptions launch_options(const BatchOptions& options) {
    crawler::LaunchOptions launch;
    launch.port = options.port;
    launch.headless = options.headless;
    launch.profile_folder = options.browser_profile;
    return launch;
}

// Opens the unit tab (when asked) and then the payment tab at the portal's entry address.
BatchTabs open_tabs(const BatchOptions& options) {
    const crawler::LaunchOptions launch = launch_options(options);
    const std::string entry = options.portal.base_url();
    std::optional<crawler::Tab> personal_info_tab;
    if (options.search_personal_info) {
        personal_info_tab = crawler::open_page(entry, launch);
    }
    crawler::Tab page = crawler::open_page(entry, launch);
    BatchTabs tabs{crawler::get_browser(launch), std::move(page), std::move(personal_info_tab)};
    // Opened first, so the browser always keeps a tab and with it the portal login.
    std::vector<crawler::Tab> current{tabs.page};
    if (tabs.personal_info_tab) {
        current.push_back(*tabs.personal_info_tab);
    }
    crawler::close_earlier_tabs(tabs.browser, current, launch);
    return tabs;
}

void report_status(const BatchOptions& options, const std::string& text) {
    if (options.status_callback) {
        options.status_callback(text);
    }
}

void report_progress(const BatchOptions& options, std::size_t done, std::size_t total) {
    if (options.progress_callback) {
        options.progress_callback(done, total);
    }
}

void check_stop(const BatchOptions& options) {
    if (options.stop_checker && options.stop_checker()) {
        throw InterruptedError();
    }
}

// Two login checks with a pause between them, so a user who is logging in sees the prompt
// go away; the navigation that follows waits for the menu either way.
void check_login(const BatchOptions& options, const crawler::Tab& page) {
    const Timings& timings = options.portal.timings;
    if (check_login_page(page, options.login_mobile, timings)) {
        report_status(options, LOGIN_FIRST);
    }
    pause_for(timings.login_wait);
    report_status(options,
                  check_login_page(page, options.login_mobile, timings) ? LOGIN_FIRST : QUERYING);
}

crawler::Element open_payment_page(const BatchOptions& options, const crawler::Tab& page) {
    const Timings& timings = options.portal.timings;
    crawler::wait_for_element(page, SEARCH_MENU_TEXT, timings.poll_timeout, timings.poll_tries);
    open_query_page_from_menu(page, SUB_MENU_TEXT, timings);
    const crawler::Element app_main = query_container(page, timings);
    crawler::wait_for_element(app_main, ID_INPUT_SELECTOR, timings.poll_timeout,
                              timings.poll_tries);
    return app_main;
}

// Writes the result workbook under result_file_lock. A value cut to fit a cell gets one
// diagnostic line, at the first write that holds its row: the rows only ever grow at the end.
class ResultWriter {
  public:
    void write(const std::string& path, const std::vector<PersonRecord>& records) {
        const std::lock_guard lock(result_file_lock());
        const std::vector<data::CutValue> cut = data::save_person_info(path, records);
        for (const data::CutValue& value : cut) {
            if (value.row > reported_rows_) {
                const std::string& id_number =
                    field_of(records.at(value.row - 2), field::id_number);
                diagnostic_line(cut_value_line(value, id_number),
                                cut_value_line(value, masked_id_number(id_number)));
            }
        }
        reported_rows_ = std::max(reported_rows_, records.size() + 1);
    }

  private:
    static std::string cut_value_line(const data::CutValue& value, const std::string& id_number) {
        return "身份证号 " + id_number + " 的“" + value.column + "”长 " +
               std::to_string(value.bytes) + " 字节，超过单元格上限 " +
               std::to_string(data::MAX_CELL_CHARACTERS) + " 个字符，已截断后写入第 " +
               std::to_string(value.row) + " 行";
    }

    std::size_t reported_rows_ = 1;
};

double random_pause(const Timings& timings) {
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_real_distribution<double> pause(timings.min_person_pause,
                                                 timings.max_person_pause);
    return pause(generator);
}

// Looks one person up and merges what the portal answered into the record. Ends the batch
// after a page fault, closing the tabs as the next run opens fresh ones.
void look_up(const BatchOptions& options, const BatchTabs& tabs, const crawler::Element& app_main,
             PersonRecord& person) {
    const std::string& id_number = field_of(person, field::id_number);
    const QueryOutcome result =
        handle_single_person(tabs.browser, tabs.page, app_main, id_number, options.portal);
    diagnostic_line(describe(result), describe_for_log(result));

    if (result.success) {
        merge_into(person, result);
        if (tabs.personal_info_tab &&
            field_of(result.fields, field::insurance_type) == std::string(RESIDENT_SCHEME)) {
            const QueryOutcome unit = handle_search_personal_info(
                tabs.browser, *tabs.personal_info_tab, id_number, options.portal);
            if (unit.success) {
                merge_into(person, unit);
            } else if (unit.is_page_fault()) {
                crawler::close_tab(tabs.page);
                throw ContinueFetchError();
            }
        }
        return;
    }
    if (result.is_page_fault()) {
        crawler::close_tab(tabs.page);
        crawler::close_tab(tabs.personal_info_tab);
        throw ContinueFetchError();
    }
    person[field::remark] = result.message.value_or("");
    merge_into(person, result);
}

}  // namespace

std::mutex& result_file_lock() {
    static std::mutex lock;
    return lock;
}

std::string handle_with_progress(const BatchOptions& options) {
    std::vector<PersonRecord> people = data::load_person_info(options.input_path);
    const std::size_t total = people.size();
    // Before any lookup: a result that cannot be written must not cost the user the job.
    data::check_result_path(options.output_path);
    if (options.temp_output_path && *options.temp_output_path != options.output_path) {
        data::check_result_path(*options.temp_output_path);
    }
    ResumePoint resume = resume_point(people, options.processed_people, options.processed_count);
    std::vector<PersonRecord> combined = std::move(resume.carried);
    report_progress(options, resume.done, total);

    const BatchTabs tabs = open_tabs(options);
    check_login(options, tabs.page);
    const crawler::Element app_main = open_payment_page(options, tabs.page);

    ResultWriter writer;
    for (std::size_t index = resume.done; index < total; ++index) {
        const std::size_t position = index + 1;
        check_stop(options);
        PersonRecord& person = people[index];
        const std::string& id_number = field_of(person, field::id_number);
        diagnostic_line(id_number, masked_id_number(id_number));
        if (id_number.empty()) {
            report_progress(options, position, total);
            continue;
        }
        look_up(options, tabs, app_main, person);
        combined.push_back(person);
        report_progress(options, position, total);
        check_stop(options);
        pause_for(random_pause(options.portal.timings));
        if (options.temp_output_path) {
            try {
                writer.write(*options.temp_output_path, combined);
            } catch (const std::exception&) {
                // The next person's write rewrites the whole list; the final write must work.
            }
        }
    }

    writer.write(options.output_path, combined);
    return options.output_path;
}

std::string handle(bool headless, int port, const std::string& input_path,
                   const std::string& output_path, const std::optional<std::string>& login_mobile) {
    BatchOptions options;
    options.headless = headless;
    options.port = port;
    options.input_path = input_path;
    options.output_path = output_path;
    options.login_mobile = login_mobile;
    return handle_with_progress(options);
}

}  // namespace tessel::services
