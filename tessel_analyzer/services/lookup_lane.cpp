#include "tessel_analyzer/services/lookup_lane.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "tessel_analyzer/crawler/browser.hpp"
#include "tessel_analyzer/crawler/earlier_tabs.hpp"
#include "tessel_analyzer/crawler/lookup.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/services/batch_errors.hpp"
#include "tessel_analyzer/services/login_wait.hpp"
#include "tessel_analyzer/services/page_lookup.hpp"
#include "tessel_analyzer/services/page_vocabulary.hpp"
#include "tessel_analyzer/services/payment_lookup.hpp"
#include "tessel_analyzer/services/portal_steps.hpp"
#include "tessel_analyzer/services/spare_tabs.hpp"
#include "tessel_analyzer/services/unit_lookup.hpp"

namespace tessel::services {
namespace {

// What a tab's way to the payment query page did not find, for the lines that say a retry.
constexpr const char* MENU_MISSING = "页面上没有平台的菜单";
constexpr const char* QUERY_PAGE_MISSING = "查询页面没有出现";
constexpr const char* ID_FIELD_MISSING = "查询页面缺少身份证号输入框";

crawler::LaunchOptions launch_options(const BatchOptions& options) {
    crawler::LaunchOptions launch;
    launch.port = options.port;
    launch.headless = options.headless;
    launch.profile_folder = options.browser_profile;
    launch.command_timeout = options.portal.timings.command_timeout;
    launch.native_clicks = options.native_clicks;
    return launch;
}

// The login page at the batch's start: the status asks the person to log in, the batch waits
// for the login and then says it is querying. A tab still loading the portal may show its login
// page for a moment, until the portal has found its login: a menu that follows within the pause
// of the login checks is no login to wait for. Nobody logged in within the time allowed: the
// batch ends at once with the error of a query page never reached, as a wait in the middle of
// the job does.
void wait_for_login_at_start(const BatchOptions& options, const crawler::Tab& page,
                             StatusLine& status, const Wait& wait) {
    if (find_element(page, SEARCH_MENU_TEXT, options.portal.timings.login_wait, wait)) {
        return;
    }
    status.report_unless_showing(LOGIN_FIRST);
    // No other tab is there yet to see the login back: nothing but the look ends the wait.
    std::mutex unshared;
    std::condition_variable_any unwoken;
    std::unique_lock lock(unshared);
    wait_for_login_back(
        wait.within(options.wait_for_login), lock, unwoken, [] { return false; },
        [&] { return shows_portal_again(page, options.portal.timings, wait); });
    status.report(QUERYING);
}

// True when the tab shows the portal's login page; then the login mobile is filled in and the
// tab shown to the person on the screen and in front, as the lookup tabs otherwise work off the
// screen.
bool login_page_shown(const BatchOptions& options, const crawler::Tab& page, const Wait& wait) {
    if (!check_login_page(page, options.login_mobile, options.portal.timings, wait)) {
        return false;
    }
    page.browser().show(page, wait);
    return true;
}

// Two login checks with a pause between them, so a user who is logging in sees the prompt
// go away; the navigation that follows waits for the menu either way. A batch that waits for
// the login waits at the check that finds the login page, until the login is made.
void check_login(const BatchOptions& options, const crawler::Tab& page, StatusLine& status,
                 const Wait& wait) {
    const Timings& timings = options.portal.timings;
    if (waits_for_login(options)) {
        if (login_page_shown(options, page, wait)) {
            wait_for_login_at_start(options, page, status, wait);
            return;
        }
        wait.pause(timings.login_wait);
        if (login_page_shown(options, page, wait)) {
            wait_for_login_at_start(options, page, status, wait);
            return;
        }
        status.report(QUERYING);
        return;
    }
    if (login_page_shown(options, page, wait)) {
        status.report(LOGIN_FIRST);
    }
    wait.pause(timings.login_wait);
    status.report(login_page_shown(options, page, wait) ? LOGIN_FIRST : QUERYING);
}

// What a tab just opened shows once the portal has come up.
enum class PortalView { menu, login_page, nothing };

// Waits for the portal's menu or its login page in a tab just opened.
PortalView wait_for_portal(const BatchOptions& options, const crawler::Tab& page,
                           const Wait& wait) {
    const Timings& timings = options.portal.timings;
    for (int round = 0; round < timings.poll_tries; ++round) {
        if (find_element(page, SEARCH_MENU_TEXT, timings.poll_timeout, wait)) {
            return PortalView::menu;
        }
        if (shows_login_page(page, timings, wait)) {
            return PortalView::login_page;
        }
    }
    return PortalView::nothing;
}

// The payment query page's container in a tab that the batch opened, on its way there. A tab
// whose page has ended (crashed, closed, or no longer answering, as a hung renderer) finds no
// container either, nor does one whose page left a lookup's look unanswered (PageSilentError):
// that is the page fault, after which the next batch opens a fresh tab. A page that answered
// throughout without one is a query page of another shape, and stays that error. The stop and a
// held-up wait are no runtime_error: they pass on as they came.
crawler::Element container_on_the_way(const crawler::Tab& page, const Timings& timings,
                                      const Wait& wait) {
    try {
        return query_container(page, timings, wait);
    } catch (const PageSilentError&) {
        throw ContinueFetchError();
    } catch (const std::runtime_error&) {
        if (page.confirm_alive(wait)) {
            throw ContinueFetchError();
        }
        throw;
    }
}

crawler::Element open_payment_page(const BatchOptions& options, const crawler::Tab& page,
                                   StatusLine& status, const Wait& wait) {
    const Timings& timings = options.portal.timings;
    if (waits_for_login(options)) {
        // The login page may come up only after the login checks, on a slow portal.
        if (wait_for_portal(options, page, wait) == PortalView::login_page) {
            login_page_shown(options, page, wait);
            wait_for_login_at_start(options, page, status, wait);
        }
    }
    await_element(page, SEARCH_MENU_TEXT, timings.poll_timeout, timings.poll_tries, wait);
    const bool id_field_shown = open_query_page_from_menu(page, SUB_MENU_TEXT, timings, wait);
    const crawler::Element app_main = container_on_the_way(page, timings, wait);
    // A query page without its ID field gives no lookup: the page fault is said here, with
    // what the page lacks, rather than in every lookup of every tab after another wait.
    if (!id_field_shown) {
        throw ContinueFetchError(ID_FIELD_MISSING);
    }
    return app_main;
}

// A tab's way to the payment query page over the login the batch holds. The login page ends
// the way with LoginGoneError, a query page whose ID field never shows with the page fault:
// the user must log in again (and a batch that waits for the login waits for it).
crawler::Element reach_query_page(const BatchOptions& options, const crawler::Tab& page,
                                  const Wait& wait) {
    const Timings& timings = options.portal.timings;
    switch (wait_for_portal(options, page, wait)) {
        case PortalView::menu:
            break;
        case PortalView::login_page:
            throw LoginGoneError();
        case PortalView::nothing:
            throw ContinueFetchError(MENU_MISSING);
    }
    const bool id_field_shown = open_query_page_from_menu(page, SUB_MENU_TEXT, timings, wait);
    const auto containers = find_elements(page, CONTENT_CONTAINER, timings.lookup_timeout, wait);
    if (!containers || containers->size() < 2) {
        throw ContinueFetchError(QUERY_PAGE_MISSING);
    }
    if (!id_field_shown ||
        !find_element((*containers)[1], ID_INPUT_SELECTOR, timings.lookup_timeout, wait)) {
        throw ContinueFetchError(ID_FIELD_MISSING);
    }
    return (*containers)[1];
}

using TabOpener = std::function<crawler::Tab(const std::string& url)>;

// The unit tab (when asked) and then the payment tab, at the portal's entry address; the
// payment tab is `kept_page` when given, the window an earlier run left on the portal.
LaneTabs open_lane_tabs(const BatchOptions& options, const TabOpener& open, const Wait& wait,
                        std::optional<crawler::Tab> kept_page = std::nullopt) {
    const std::string entry = options.portal.base_url();
    std::optional<crawler::Tab> unit_tab;
    if (options.search_personal_info) {
        unit_tab = open(entry);
    }
    if (kept_page) {
        kept_page->navigate(entry, wait);
        return {std::move(*kept_page), std::move(unit_tab)};
    }
    crawler::Tab page = open(entry);
    return {std::move(page), std::move(unit_tab)};
}

// Every lookup tab (both of a lane, every lane's, every tab opened afresh) opens in a window of
// its own, whose front tab it is, as a lookup needs: a tab behind another gets its page's frames
// at full speed only for a moment (see crawler::Browser::new_tab), and bringing it to the front
// would raise its window over the user's. A browser the program starts stays running when a
// faulted tab closes its last window (see crawler::detail::browser_arguments). All in the batch's
// browser: should it go away meanwhile, opening a tab fails rather than start another browser
// in the middle of the batch.
TabOpener in_own_window(std::shared_ptr<const crawler::Browser> browser, Wait wait) {
    return [browser = std::move(browser), wait = std::move(wait)](const std::string& url) {
        crawler::Tab tab = browser->new_window(wait);
        tab.navigate(url, wait);
        return tab;
    };
}

// Adds a lane's payment tab and, when it has one, its unit tab.
void add_lane_tabs(std::vector<crawler::Tab>& tabs, const LaneTabs& lane) {
    tabs.push_back(lane.page);
    if (lane.unit_tab) {
        tabs.push_back(*lane.unit_tab);
    }
}

// How a lane's tabs are opened afresh: in windows of their own, remembered so that the next run
// closes them, and over the login the batch holds to the query page.
SpareTabs::Way fresh_lane_way(const BatchOptions& options,
                              std::shared_ptr<const crawler::Browser> browser) {
    SpareTabs::Way way;
    way.open = [&options, browser = std::move(browser)](const Wait& wait) {
        LaneTabs tabs = open_lane_tabs(options, in_own_window(browser, wait), wait);
        std::vector<crawler::Tab> opened;
        add_lane_tabs(opened, tabs);
        crawler::remember_later_tabs(opened, launch_options(options));
        return tabs;
    };
    way.reach = [&options](const LaneTabs& tabs, const Wait& wait) {
        return reach_query_page(options, tabs.page, wait);
    };
    way.still_ready = [&options](const ReadyLaneTabs& spare, const Wait& wait) {
        const bool page_ended = spare.tabs.page.confirm_alive(wait).has_value();
        const bool unit_tab_ended =
            spare.tabs.unit_tab && spare.tabs.unit_tab->confirm_alive(wait).has_value();
        if (page_ended || unit_tab_ended) {
            return false;
        }
        // A spare whose page does not answer is not ready: the lane opens tabs of its own.
        return crawler::get_element(spare.app_main, ID_INPUT_SELECTOR,
                                    options.portal.timings.probe_timeout, wait)
            .has_value();
    };
    return way;
}

// A lane in the browser: its payment tab on the payment query page and its unit tab.
class BrowserLane : public Lane {
  public:
    BrowserLane(const BatchOptions& options, std::shared_ptr<const crawler::Browser> browser,
                std::shared_ptr<SpareTabs> spare, ReadyLaneTabs tabs, std::string tag, Wait wait)
        : options_(options),
          browser_(std::move(browser)),
          spare_(std::move(spare)),
          page_(std::move(tabs.tabs.page)),
          unit_tab_(std::move(tabs.tabs.unit_tab)),
          app_main_(std::move(tabs.app_main)),
          tag_(std::move(tag)),
          wait_(std::move(wait)) {}

    const std::string& tag() const override { return tag_; }
    QueryOutcome look_up_payment(const std::string& id_number) const override {
        QueryOutcome outcome =
            handle_single_person(*browser_, page_, app_main_, id_number, options_.portal, wait_);
        if (outcome.kind() == LookupKind::login_gone) {
            login_tab_ = page_;
        }
        return outcome;
    }
    bool has_unit_lookup() const override { return unit_tab_.has_value(); }
    // A page fault may be a browser that has stopped answering altogether (stopped, hung): it
    // is asked a simple question, and when it gives no answer in time it counts as lost, so
    // that the next batch attaches to it again or starts it anew.
    bool browser_lost() const override {
        if (!browser_->is_connected()) {
            return true;
        }
        if (!browser_->answers_within(options_.portal.timings.browser_answer_timeout, wait_)) {
            diagnostic_line(tag_ + "浏览器没有应答（可能已卡住），本次查询结束后重新连接");
            return true;
        }
        return false;
    }
    QueryOutcome look_up_unit(const std::string& id_number) const override {
        QueryOutcome outcome = handle_search_personal_info(
            *browser_, *unit_tab_, id_number, options_.portal,
            waits_for_login(options_) ? LoginPageInUnitTab::report : LoginPageInUnitTab::reload,
            wait_);
        if (outcome.kind() == LookupKind::login_gone) {
            login_tab_ = unit_tab_;
        }
        return outcome;
    }
    void close_payment_tab() const override { crawler::close_tab(page_, false, wait_); }
    void close_unit_tab() const override { crawler::close_tab(unit_tab_, false, wait_); }
    void reopen() override {
        std::optional<ReadyLaneTabs> fresh;
        try {
            fresh = spare_->take();
        } catch (const LoginGoneError&) {
            show_portal_again(page_);
            login_tab_ = page_;
            throw;
        } catch (...) {
            close_payment_tab();
            close_unit_tab();
            throw;
        }
        close_payment_tab();
        close_unit_tab();
        page_ = std::move(fresh->tabs.page);
        unit_tab_ = std::move(fresh->tabs.unit_tab);
        app_main_ = std::move(fresh->app_main);
    }
    void show_login_page() const override {
        const crawler::Tab& tab = login_tab_.value_or(page_);
        browser_->show(tab, wait_);
        check_login_page(tab, options_.login_mobile, options_.portal.timings, wait_);
    }
    bool login_back() const override {
        const crawler::Tab& tab = login_tab_.value_or(page_);
        if (tab.end()) {
            throw ContinueFetchError();
        }
        return shows_portal_again(tab, options_.portal.timings, wait_);
    }
    void return_to_query_page() override {
        const Timings& timings = options_.portal.timings;
        // A tab whose login page does not follow a login made elsewhere shows the portal once
        // loaded again, now that the login is back.
        for (const auto* tab : {&page_, unit_tab_ ? &*unit_tab_ : nullptr}) {
            if (tab && shows_login_page(*tab, timings, wait_)) {
                tab->navigate(options_.portal.base_url(), wait_);
            }
        }
        login_tab_.reset();
        app_main_ = reach_query_page(options_, page_, wait_);
    }

  private:
    // Loads the portal in `tab` again, which still shows the page that faulted: with the login
    // gone it shows the login page, for the login wait to show and to watch.
    void show_portal_again(const crawler::Tab& tab) const {
        tab.navigate(options_.portal.base_url(), wait_);
        wait_for_portal(options_, tab, wait_);
    }

    const BatchOptions& options_;
    const std::shared_ptr<const crawler::Browser> browser_;
    // Shared by the batch's lanes.
    const std::shared_ptr<SpareTabs> spare_;
    crawler::Tab page_;
    std::optional<crawler::Tab> unit_tab_;
    crawler::Element app_main_;
    const std::string tag_;
    // The tab whose lookup found the login gone: the one the login wait shows and watches.
    mutable std::optional<crawler::Tab> login_tab_;
    // The batch's wait, which every step of the lane waits within.
    const Wait wait_;
};

// How many spare tabs the lanes keep once page faults come: one for two lanes, two for more, so
// that faults that come close together in several lanes still find one ready.
std::size_t spare_count(std::size_t lanes) {
    return lanes <= 2 ? lanes - 1 : 2;
}

// The lanes in `browser`: the first lane's tabs open, close the earlier runs' tabs, check the
// login and go to the payment query page; the other lanes follow over that login.
Lanes open_lanes_in(const std::shared_ptr<const crawler::Browser>& browser,
                    const BatchOptions& options, std::size_t count, StatusLine& status,
                    const Wait& wait) {
    const crawler::LaunchOptions launch = launch_options(options);
    LaneTabs first = open_lane_tabs(options, in_own_window(browser, wait), wait,
                                    crawler::kept_tab(*browser, launch, wait));
    // The earlier runs' tabs close once this run's are open, so the browser always keeps a
    // tab and with it the portal login.
    std::vector<crawler::Tab> current;
    add_lane_tabs(current, first);
    crawler::close_earlier_tabs(*browser, current, launch, wait);
    check_login(options, first.page, status, wait);
    crawler::Element app_main = open_payment_page(options, first.page, status, wait);
    const auto tag = [count](std::size_t index) {
        return count == 1 ? std::string() : "[页面" + std::to_string(index + 1) + "] ";
    };
    const auto spare = std::make_shared<SpareTabs>(fresh_lane_way(options, browser),
                                                   spare_count(count), wait.stop_token());
    Lanes lanes;
    lanes.push_back(std::make_unique<BrowserLane>(
        options, browser, spare, ReadyLaneTabs{std::move(first), std::move(app_main)}, tag(0),
        wait));
    for (std::size_t index = 1; index < count; ++index) {
        LaneTabs more = open_lane_tabs(options, in_own_window(browser, wait), wait);
        crawler::Element more_app_main = open_payment_page(options, more.page, status, wait);
        add_lane_tabs(current, more);
        lanes.push_back(std::make_unique<BrowserLane>(
            options, browser, spare, ReadyLaneTabs{std::move(more), std::move(more_app_main)},
            tag(index), wait));
    }
    if (count > 1) {
        crawler::close_earlier_tabs(*browser, current, launch, wait);
    }
    return lanes;
}

}  // namespace

Lanes open_browser_lanes(const BatchOptions& options, std::size_t count, StatusLine& status,
                         const std::stop_token& stop) {
    const Wait wait(stop);
    std::shared_ptr<const crawler::Browser> browser;
    try {
        browser = std::make_shared<const crawler::Browser>(
            crawler::get_browser(launch_options(options), wait));
        return open_lanes_in(browser, options, count, status, wait);
    } catch (...) {
        // Whatever step the batch was in when the browser went, the next run starts it again.
        if (browser && !browser->is_connected()) {
            diagnostic_line(BROWSER_GONE);
            throw ContinueFetchError(BROWSER_GONE);
        }
        throw;
    }
}

namespace {
// The batches begun in this program so far.
std::atomic<unsigned long> batches_begun = 0;
}  // namespace

LeftOneWindow::LeftOneWindow(const BatchOptions& options)
    : options_(options), batch_(++batches_begun) {}

LeftOneWindow::~LeftOneWindow() {
    if (batches_begun == batch_) {
        crawler::leave_one_window(launch_options(options_));
    }
}

}  // namespace tessel::services
