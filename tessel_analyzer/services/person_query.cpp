#include "tessel_analyzer/services/person_query.hpp"

#include <random>

#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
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
    return BatchTabs{crawler::get_browser(launch), std::move(page), std::move(personal_info_tab)};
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

void write_result(const std::string& path, const std::vector<PersonRecord>& records) {
    const std::lock_guard lock(result_file_lock());
    data::save_person_info(path, records);
}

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
    ResumePoint resume = resume_point(people, options.processed_people, options.processed_count);
    std::vector<PersonRecord> combined = std::move(resume.carried);
    report_progress(options, resume.done, total);

    const BatchTabs tabs = open_tabs(options);
    check_login(options, tabs.page);
    const crawler::Element app_main = open_payment_page(options, tabs.page);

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
                write_result(*options.temp_output_path, combined);
            } catch (const std::exception&) {
                // The next person's write rewrites the whole list; the final write must work.
            }
        }
    }

    write_result(options.output_path, combined);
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
