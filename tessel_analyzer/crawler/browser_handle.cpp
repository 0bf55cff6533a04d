#include "tessel_analyzer/crawler/browser_handle.hpp"

#include <algorithm>
#include <optional>

#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/crawler/browser_arguments.hpp"
#include "tessel_analyzer/crawler/browser_executable.hpp"
#include "tessel_analyzer/crawler/detached_process.hpp"
#include "tessel_analyzer/crawler/devtools_endpoint.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"
#include "tessel_analyzer/crawler/target_close.hpp"
#include "tessel_analyzer/platform/home_folder.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

namespace tessel::crawler {

using detail::Access;
using detail::BrowserState;
using Json = nlohmann::json;

namespace {

// How long one look at the DevTools endpoint may take.
constexpr auto PROBE_TIMEOUT = std::chrono::seconds(2);
// How long a browser asked to close may take before it is killed.
constexpr auto CLOSE_GRACE = std::chrono::seconds(3);
// Rest between two looks at the DevTools port, or at a target or process that should go.
constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(50);
// How long a browser being quit under a stop may take to tell its process id.
constexpr auto STOPPED_QUIT_ANSWER = std::chrono::milliseconds(500);

Browser connect(const detail::EndpointProbe& probe, int port, const LaunchOptions& options,
                const Wait& wait) {
    auto state = std::make_shared<BrowserState>();
    state->connection = detail::DevToolsConnection::open(port, probe.browser_socket_path,
                                                         wait.within(options.command_timeout));
    state->port = port;
    state->headless = probe.headless;
    state->native_clicks = options.native_clicks;
    state->command_timeout = options.command_timeout;
    // The browser tells of crashed and destroyed targets only to a connection that asked.
    state->call(wait, "Target.setDiscoverTargets", {{"discover", true}});
    return Access::browser(std::move(state));
}

LaunchOptions resolved(LaunchOptions options) {
    // attach_or_start() applies the same default before probing, so the port probed and the port
    // started agree; browser_arguments() would write a 0 into the command line as it stands.
    if (options.port == 0) {
        options.port = config::DEFAULT_PORT;
    }
    options.profile_folder = profile_folder_of(options);
    if (options.executable.empty()) {
        auto found = detail::find_browser_executable();
        if (!found) {
#ifdef _WIN32
            throw BrowserNotFoundError("未找到浏览器：本机没有安装 Chrome 或 Edge");
#else
            throw BrowserNotFoundError(
                "未找到浏览器：PATH 中没有 chromium、chromium-browser 或 google-chrome");
#endif
        }
        options.executable = *found;
    }
    return options;
}

[[noreturn]] void throw_port_taken(int port) {
    throw PortNotDevToolsError("端口 " + std::to_string(port) +
                               " 已被其他程序占用，它不是浏览器的调试接口");
}

Browser start(const LaunchOptions& requested, const Wait& wait) {
    const LaunchOptions options = resolved(requested);
    std::error_code folder_error;
    std::filesystem::create_directories(options.profile_folder, folder_error);
    if (folder_error) {
        throw BrowserStartError("无法创建浏览器配置文件夹 " +
                                platform::utf8_from_path(options.profile_folder) + "：" +
                                folder_error.message());
    }
    detail::start_detached(options.executable,
                           detail::browser_arguments(options, detail::this_host()));

    const Wait starting = wait.within(options.start_timeout);
    detail::EndpointProbe probe;
    if (starting.poll(LOOK_INTERVAL, [&] {
            probe = detail::probe_endpoint(options.port, PROBE_TIMEOUT, starting);
            return probe.kind == detail::EndpointKind::devtools;
        }) == WaitEnd::done) {
        return connect(probe, options.port, options, wait);
    }
    throw BrowserStartError(
        "已启动浏览器 " + platform::utf8_from_path(options.executable) + "，但它的调试接口（端口 " +
        std::to_string(options.port) + "）在 " + seconds_text(options.start_timeout) +
        " 秒内没有应答；浏览器配置文件夹 " + platform::utf8_from_path(options.profile_folder) +
        " 可能正被另一个浏览器使用");
}

// A browser without a window cannot show the portal for the user's login, so a request for a
// window does not attach to one: it is ended, and a browser with a window is started on the
// same port (and, unless the options name another, the same profile folder).
Browser restart_with_window(int port, const detail::EndpointProbe& probe,
                            const LaunchOptions& options, const Wait& wait) {
    connect(probe, port, options, wait).quit(wait);
    const Wait going = wait.within(CLOSE_GRACE);
    if (going.poll(LOOK_INTERVAL, [&] {
            return detail::probe_endpoint(port, PROBE_TIMEOUT, going).kind ==
                   detail::EndpointKind::nothing;
        }) != WaitEnd::done) {
        throw BrowserStartError("端口 " + std::to_string(port) +
                                " 上的无窗口浏览器没有退出，无法启动带窗口的浏览器");
    }
    return start(options, wait);
}

}  // namespace

Browser::Browser(std::shared_ptr<BrowserState> state) : state_(std::move(state)) {}

Browser Browser::attach_or_start(const LaunchOptions& options, const Wait& wait) {
    const int port = options.port == 0 ? config::DEFAULT_PORT : options.port;
    const auto probe = detail::probe_endpoint(port, PROBE_TIMEOUT, wait);
    switch (probe.kind) {
        case detail::EndpointKind::devtools:
            if (probe.headless && !options.headless) {
                return restart_with_window(port, probe, options, wait);
            }
            return connect(probe, port, options, wait);
        case detail::EndpointKind::silent:
            throw BrowserUnresponsiveError("端口 " + std::to_string(port) +
                                           " 上的浏览器没有应答（可能已卡住或被暂停）");
        case detail::EndpointKind::foreign:
            throw_port_taken(port);
        case detail::EndpointKind::nothing:
            break;
    }
    return start(options, wait);
}

Tab Browser::latest_tab(const Wait& wait) const {
    const auto targets = detail::list_page_targets(state_->port, PROBE_TIMEOUT, wait);
    if (targets.empty()) {
        return new_tab(wait);
    }
    return Access::tab(detail::TabState::attach(state_, targets.front(), wait));
}

namespace {

// Where a window of the browser's is kept while it works: far outside every screen (a desktop of
// several screens reaches a few thousand pixels to the left or above the main one), so that it
// never covers the person's windows nor catches a click of theirs. Not -32000, where Windows
// puts minimized windows. The size is an ordinary window's, so the portal lays its pages out as
// for a person. A window manager that keeps part of every window on the screen (openbox keeps a
// tenth of it) moves it as close to this as it lets.
constexpr int AWAY_LEFT = -20000;
constexpr int AWAY_TOP = -20000;
constexpr int AWAY_WIDTH = 1024;
constexpr int AWAY_HEIGHT = 768;

// A tab opened in front would activate its window, raising it over the user's other windows and
// taking the keyboard from the program the user types in: a browser with windows opens it in the
// background (a new window without activating it, and off the screen; a tab behind its window's
// front tab). A headless browser has no windows to raise, and it runs the transitions of a
// background tab's page only now and then: there the tab opens in front.
Json created_target(const BrowserState& browser, Json params, const Wait& wait) {
    params["url"] = "about:blank";
    params["background"] = !browser.headless;
    if (!browser.headless && params.value("newWindow", false)) {
        params["left"] = AWAY_LEFT;
        params["top"] = AWAY_TOP;
        params["width"] = AWAY_WIDTH;
        params["height"] = AWAY_HEIGHT;
    }
    return browser.call(wait, "Target.createTarget", std::move(params));
}

// The window that holds the tab, as the browser tells it: its id and bounds; nothing for a tab
// without a window of its own (a browser without windows, a tab being closed).
std::optional<Json> window_of(const BrowserState& browser, const Tab& tab, const Wait& wait) {
    try {
        return browser.call(wait, "Browser.getWindowForTarget", {{"targetId", tab.target_id()}});
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const BrowserError&) {
        return std::nullopt;
    }
}

void set_bounds(const BrowserState& browser, const Json& window, Json bounds, const Wait& wait) {
    browser.call(wait, "Browser.setWindowBounds",
                 {{"windowId", window.value("windowId", 0)}, {"bounds", std::move(bounds)}});
}

bool is_minimized(const Json& window) {
    return window.value("bounds", Json::object()).value("windowState", "") == "minimized";
}

// A minimized window's page is neither drawn nor given animation frames when it is not its
// window's front tab, and the portal's pages need them: the window is shown again. Gives the
// window as it is afterwards.
std::optional<Json> restored(const BrowserState& browser, const Tab& tab, const Wait& wait) {
    std::optional<Json> window = window_of(browser, tab, wait);
    if (!window || !is_minimized(*window)) {
        return window;
    }
    set_bounds(browser, *window, {{"windowState", "normal"}}, wait);
    return window_of(browser, tab, wait);
}

// What the expression gives in the tab's page.
Json evaluated(const Tab& tab, const std::string& expression, const Wait& wait) {
    const Json answer = Access::state(tab)->call(
        wait, "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    return answer.value("result", Json::object()).value("value", Json());
}

// Moves the window onto the middle of the screen nearest to it (the one its page reports), its
// top-left corner on the screen whatever its size.
void move_onto_screen(const BrowserState& browser, const Tab& tab, const Json& window,
                      const Wait& wait) {
    const Json screen = evaluated(
        tab, "[screen.availLeft, screen.availTop, screen.availWidth, screen.availHeight]", wait);
    const bool told = screen.is_array() && screen.size() == 4 &&
                      std::all_of(screen.begin(), screen.end(),
                                  [](const Json& value) { return value.is_number(); });
    if (!told) {
        return;
    }
    const Json bounds = window.value("bounds", Json::object());
    const int width = bounds.value("width", AWAY_WIDTH);
    const int height = bounds.value("height", AWAY_HEIGHT);
    set_bounds(browser, window,
               {{"left", screen[0].get<int>() + std::max(0, (screen[2].get<int>() - width) / 2)},
                {"top", screen[1].get<int>() + std::max(0, (screen[3].get<int>() - height) / 2)}},
               wait);
}

}  // namespace

Tab Browser::new_tab(const Wait& wait) const {
    const Json created = created_target(*state_, Json::object(), wait);
    return Access::tab(
        detail::TabState::attach(state_, created.value("targetId", std::string()), wait));
}

Tab Browser::new_window(const Wait& wait) const {
    const Json created = created_target(*state_, {{"newWindow", true}}, wait);
    return Access::tab(
        detail::TabState::attach(state_, created.value("targetId", std::string()), wait));
}

bool Browser::close_target(const std::string& target_id, const Wait& wait) const {
    const BrowserState& browser = *state_;
    const auto gone = [&browser, &target_id](const Wait& look) {
        const Json targets =
            browser.call(look, "Target.getTargets").value("targetInfos", Json::array());
        return std::none_of(targets.begin(), targets.end(), [&target_id](const Json& target) {
            return target.value("targetId", std::string()) == target_id;
        });
    };
    // Each look may take the command time-out, however little of the wait is left.
    return detail::close_until_gone(browser, target_id, wait, [&gone](const Wait& going) {
        return going.poll(LOOK_INTERVAL, [&] { return gone(going.without_deadline()); }) ==
               WaitEnd::done;
    });
}

void Browser::ask_to_close(const std::string& target_id, const Wait& wait) const {
    try {
        state_->call(wait, "Target.closeTarget", {{"targetId", target_id}});
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const BrowserError&) {
        // No such target: closed meanwhile.
    }
}

void Browser::bring_to_front(const Tab& tab, const Wait& wait) const {
    if (state_->headless) {
        state_->call(wait, "Target.activateTarget", {{"targetId", tab.target_id()}});
        return;
    }
    const std::optional<Json> window = restored(*state_, tab, wait);
    if (!window) {
        return;
    }
    // Shown to the person for a login, or moved by them: off the screen again. A window manager
    // that keeps part of every window on the screen leaves it where it was put before.
    const Json bounds = window->value("bounds", Json::object());
    if (bounds.value("left", 0) != AWAY_LEFT || bounds.value("top", 0) != AWAY_TOP) {
        set_bounds(*state_, *window, {{"left", AWAY_LEFT}, {"top", AWAY_TOP}}, wait);
    }
}

void Browser::show(const Tab& tab, const Wait& wait) const {
    if (const std::optional<Json> window = restored(*state_, tab, wait)) {
        move_onto_screen(*state_, tab, *window, wait);
    }
    state_->call(wait, "Target.activateTarget", {{"targetId", tab.target_id()}});
}

void Browser::restore_window(const Tab& tab, const Wait& wait) const {
    restored(*state_, tab, wait);
}

void Browser::quit(const Wait& wait) const {
    // Without its process id the browser can still be asked to close. It is asked for when not
    // known yet; under a stop briefly, as without it the process cannot be killed.
    long browser_process = state_->known_process_id;
    if (browser_process == 0) {
        try {
            browser_process =
                process_id(wait.stop_requested() ? Wait().within(STOPPED_QUIT_ANSWER) : wait);
        } catch (const BrowserError&) {
        } catch (const InterruptedError&) {
        } catch (const HeldUpError&) {
        }
    }
    state_->connection->send("Browser.close", Json::object(), {});
    try {
        const Wait closing = wait.within(CLOSE_GRACE);
        state_->connection->wait_closed(closing);
        closing.poll(LOOK_INTERVAL, [&] { return !detail::process_exists(browser_process); });
    } catch (const InterruptedError&) {
        // A stop cuts the grace short: the process is killed at once.
    }
    detail::kill_process(browser_process);
}

int Browser::port() const {
    return state_->port;
}

long Browser::process_id(const Wait& wait) const {
    const Json info = state_->call(wait, "SystemInfo.getProcessInfo");
    for (const auto& process : info.value("processInfo", Json::array())) {
        if (process.value("type", std::string()) == "browser") {
            state_->known_process_id = process.value("id", 0L);
            return state_->known_process_id;
        }
    }
    throw BrowserError("浏览器没有报告它的进程号");
}

bool Browser::is_connected() const {
    return state_->connection->is_open() && !state_->unanswering;
}

bool Browser::answers_within(Wait::Duration timeout, const Wait& wait) const {
    if (!is_connected()) {
        return false;
    }
    if (wait.stop_requested()) {
        return true;
    }
    try {
        state_->call(wait, "Browser.getVersion", Json::object(), {}, timeout);
        return true;
    } catch (const InterruptedError&) {
        return is_connected();
    } catch (const std::exception&) {
        state_->unanswering = true;
        return false;
    }
}

}  // namespace tessel::crawler
