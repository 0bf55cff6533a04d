#include "tessel_analyzer/services/lookup_lane.hpp"

#include <random>

#include "tessel_analyzer/crawler/earlier_tabs.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/pause.hpp"
#include "tessel_analyzer/services/payment_lookup.hpp"
#include "tessel_analyzer/services/portal_steps.hpp"
#include "tessel_analyzer/services/unit_lookup.hpp"

namespace tessel::services {
namespace {

constexpr const char* RESIDENT_SCHEME = "城乡居民基本医疗保险";
constexpr const char* LOGIN_FIRST = "请先前往浏览器登录平台";
constexpr const char* QUERYING = "正在查询，请稍候...";

crawler::LaunchOptions launch_options(const BatchOptions& options) {
    crawler::LaunchOptions launch;
    launch.port = options.port;
    launch.headless = options.headless;
    launch.profile_folder = options.browser_profile;
    return launch;
}

void report_status(const BatchOptions& options, const std::string& text) {
    if (options.status_callback) {
        options.status_callback(text);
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

using TabOpener = crawler::Tab (*)(const std::string&, const crawler::LaunchOptions&);

crawler::Tab open_in_main_window(const std::string& url, const crawler::LaunchOptions& launch) {
    return crawler::open_page(url, launch);
}

// The unit tab (when asked) and then the payment tab, at the portal's entry address. The first
// lane's tabs open in the browser's main window as a batch's always have; the further lanes'
// each in a window of its own that keeps working as if in front while the others work.
std::pair<crawler::Tab, std::optional<crawler::Tab>> open_lane_tabs(
    const BatchOptions& options, const crawler::LaunchOptions& launch, TabOpener open) {
    const std::string entry = options.portal.base_url();
    std::optional<crawler::Tab> unit_tab;
    if (options.search_personal_info) {
        unit_tab = open(entry, launch);
    }
    return {open(entry, launch), std::move(unit_tab)};
}

// Adds a lane's payment tab and, when it has one, its unit tab.
void add_lane_tabs(std::vector<crawler::Tab>& tabs, const crawler::Tab& page,
                   const std::optional<crawler::Tab>& unit_tab) {
    tabs.push_back(page);
    if (unit_tab) {
        tabs.push_back(*unit_tab);
    }
}

double random_pause(const Timings& timings) {
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_real_distribution<double> pause(timings.min_person_pause,
                                                 timings.max_person_pause);
    return pause(generator);
}

// Looks one person up and merges what the portal answered into the record. Ends the lane
// after a page fault, closing its tabs as the next run opens fresh ones.
QueryOutcome look_up(const BatchOptions& options, const crawler::Browser& browser,
                     const LookupLane& lane, PersonRecord& person) {
    const std::string& id_number = field_of(person, field::id_number);
    const QueryOutcome result =
        handle_single_person(browser, lane.page, lane.app_main, id_number, options.portal);
    diagnostic_line(lane.tag + describe(result), lane.tag + describe_for_log(result));

    if (result.success) {
        merge_into(person, result);
        if (lane.unit_tab &&
            field_of(result.fields, field::insurance_type) == std::string(RESIDENT_SCHEME)) {
            const QueryOutcome unit =
                handle_search_personal_info(browser, *lane.unit_tab, id_number, options.portal);
            if (unit.success) {
                merge_into(person, unit);
            } else if (unit.is_page_fault()) {
                crawler::close_tab(lane.page);
                throw ContinueFetchError();
            }
        }
        return result;
    }
    if (result.is_page_fault()) {
        crawler::close_tab(lane.page);
        crawler::close_tab(lane.unit_tab);
        throw ContinueFetchError();
    }
    person[field::remark] = result.message.value_or("");
    merge_into(person, result);
    return result;
}

void close_lane(const LookupLane& lane) {
    crawler::close_tab(lane.page);
    crawler::close_tab(lane.unit_tab);
}

}  // namespace

BatchLanes open_lanes(const BatchOptions& options, std::size_t count) {
    const crawler::LaunchOptions launch = launch_options(options);
    auto [page, unit_tab] = open_lane_tabs(options, launch, open_in_main_window);
    BatchLanes opened{crawler::get_browser(launch), {}};
    // The earlier runs' tabs close once this run's are open, so the browser always keeps a
    // tab and with it the portal login.
    std::vector<crawler::Tab> current;
    add_lane_tabs(current, page, unit_tab);
    crawler::close_earlier_tabs(opened.browser, current, launch);
    check_login(options, page);
    const crawler::Element app_main = open_payment_page(options, page);
    const auto tag = [count](std::size_t index) {
        return count == 1 ? std::string() : "[页面" + std::to_string(index + 1) + "] ";
    };
    opened.lanes.push_back({page, unit_tab, app_main, tag(0)});
    for (std::size_t index = 1; index < count; ++index) {
        auto [more_page, more_unit_tab] = open_lane_tabs(options, launch, crawler::open_window);
        const crawler::Element more_app_main = open_payment_page(options, more_page);
        opened.lanes.push_back({more_page, more_unit_tab, more_app_main, tag(index)});
        add_lane_tabs(current, more_page, more_unit_tab);
    }
    if (count > 1) {
        crawler::close_earlier_tabs(opened.browser, current, launch);
    }
    return opened;
}

void run_lane(BatchRun& run, const BatchOptions& options, const crawler::Browser& browser,
              const LookupLane& lane) {
    try {
        while (const auto position = run.take_next(lane.tag)) {
            PersonRecord person = run.person(*position);
            const QueryOutcome result = look_up(options, browser, lane, person);
            run.finish(*position, std::move(person));
            run.stop_if_asked();
            const bool retire = run.should_retire(result);
            if (!run.halting()) {
                pause_for(random_pause(options.portal.timings));
            }
            run.write_partial();
            if (retire) {
                close_lane(lane);
                return;
            }
        }
    } catch (...) {
        run.halt(std::current_exception());
    }
}

}  // namespace tessel::services
