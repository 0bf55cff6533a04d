#include "tessel_analyzer/crawler/browser_handle.hpp"

#include <algorithm>
#include <thread>

#include "tessel_analyzer/config.hpp"
#include "tessel_analyzer/crawler/browser_arguments.hpp"
#include "tessel_analyzer/crawler/browser_executable.hpp"
#include "tessel_analyzer/crawler/detached_process.hpp"
#include "tessel_analyzer/crawler/devtools_endpoint.hpp"
#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/session_state.hpp"
#include "tessel_analyzer/crawler/target_close.hpp"
#include "tessel_analyzer/crawler/time_span.hpp"
#include "tessel_analyzer/platform/home_folder.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

namespace tessel::crawler {

using detail::Access;
using detail::BrowserState;
using Json = nlohmann::json;

namespace {

// How long one look at the DevTools endpoint may take.
constexpr double PROBE_TIMEOUT = 2.0;
// How long a browser asked to close may take before it is killed.
constexpr double CLOSE_GRACE = 3.0;

Browser connect(const detail::EndpointProbe& probe, int port, const LaunchOptions& options) {
    throw_if_stopped(options.stop);
    auto state = std::make_shared<BrowserState>();
    state->connection =
        detail::DevToolsConnection::open(port, probe.browser_socket_path, options.command_timeout);
    state->port = port;
    state->headless = probe.headless;
    state->native_clicks = options.native_clicks;
    state->stop = options.stop;
    state->command_timeout = options.command_timeout;
    // The browser tells of crashed and destroyed targets only to a connection that asked.
    state->call("Target.setDiscoverTargets", {{"discover", true}});
    return Access::browser(std::move(state));
}

// Waits a moment between two looks at the DevTools port.
void pause_between_looks(const LaunchOptions& options) {
    pause_for(0.05, options.stop);
}

LaunchOptions resolved(LaunchOptions options) {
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

Browser start(const LaunchOptions& requested) {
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

    const auto deadline = detail::Clock::now() + detail::to_duration(options.start_timeout);
    while (detail::Clock::now() < deadline) {
        const auto probe = detail::probe_endpoint(options.port, PROBE_TIMEOUT);
        if (probe.kind == detail::EndpointKind::devtools) {
            return connect(probe, options.port, options);
        }
        pause_between_looks(options);
    }
    throw BrowserStartError(
        "已启动浏览器 " + platform::utf8_from_path(options.executable) + "，但它的调试接口（端口 " +
        std::to_string(options.port) + "）在 " + detail::format_seconds(options.start_timeout) +
        " 秒内没有应答；浏览器配置文件夹 " + platform::utf8_from_path(options.profile_folder) +
        " 可能正被另一个浏览器使用");
}

// A browser without a window cannot show the portal for the user's login, so a request for a
// window does not attach to one: it is ended, and a browser with a window is started on the
// same port (and, unless the options name another, the same profile folder).
Browser restart_with_window(int port, const detail::EndpointProbe& probe,
                            const LaunchOptions& options) {
    connect(probe, port, options).quit();
    const auto deadline = detail::Clock::now() + detail::to_duration(CLOSE_GRACE);
    while (detail::probe_endpoint(port, PROBE_TIMEOUT).kind != detail::EndpointKind::nothing) {
        if (detail::Clock::now() >= deadline) {
            throw BrowserStartError("端口 " + std::to_string(port) +
                                    " 上的无窗口浏览器没有退出，无法启动带窗口的浏览器");
        }
        pause_between_looks(options);
    }
    return start(options);
}

}  // namespace

Browser::Browser(std::shared_ptr<BrowserState> state) : state_(std::move(state)) {}

Browser Browser::attach_or_start(const LaunchOptions& options) {
    const int port = options.port == 0 ? config::DEFAULT_PORT : options.port;
    const auto probe = detail::probe_endpoint(port, PROBE_TIMEOUT);
    switch (probe.kind) {
        case detail::EndpointKind::devtools:
            if (probe.headless && !options.headless) {
                return restart_with_window(port, probe, options);
            }
            return connect(probe, port, options);
        case detail::EndpointKind::silent:
            throw BrowserUnresponsiveError("端口 " + std::to_string(port) +
                                           " 上的浏览器没有应答（可能已卡住或被暂停）");
        case detail::EndpointKind::foreign:
            throw_port_taken(port);
        case detail::EndpointKind::nothing:
            break;
    }
    return start(options);
}

Tab Browser::latest_tab() const {
    const auto targets = detail::list_page_targets(state_->port, PROBE_TIMEOUT);
    if (targets.empty()) {
        return new_tab();
    }
    return Access::tab(detail::TabState::attach(state_, targets.front()));
}

namespace {

// A tab opened in front would activate its window, raising it over the user's other windows and
// taking the keyboard from the program the user types in: a browser with windows opens it in the
// background (a new window without activating it, a tab behind its window's front tab). A
// headless browser has no windows to raise, and it runs the transitions of a background tab's
// page only now and then: there the tab opens in front.
Json created_target(const BrowserState& browser, Json params) {
    params["url"] = "about:blank";
    params["background"] = !browser.headless;
    return browser.call("Target.createTarget", std::move(params));
}

}  // namespace

Tab Browser::new_tab() const {
    const Json created = created_target(*state_, Json::object());
    return Access::tab(detail::TabState::attach(state_, created.value("targetId", std::string())));
}

Tab Browser::new_window() const {
    const Json created = created_target(*state_, {{"newWindow", true}});
    return Access::tab(detail::TabState::attach(state_, created.value("targetId", std::string())));
}

bool Browser::close_target(const std::string& target_id) const {
    const BrowserState& browser = *state_;
    const auto listed = [&browser, &target_id] {
        const Json targets = browser.call("Target.getTargets").value("targetInfos", Json::array());
        return std::any_of(targets.begin(), targets.end(), [&target_id](const Json& target) {
            return target.value("targetId", std::string()) == target_id;
        });
    };
    return detail::close_until_gone(browser, target_id, [&listed, &browser](double seconds) {
        const auto deadline = detail::Clock::now() + detail::to_duration(seconds);
        while (listed()) {
            if (detail::Clock::now() >= deadline) {
                return false;
            }
            pause_for(0.05, browser.stop);
        }
        return true;
    });
}

void Browser::ask_to_close(const std::string& target_id) const {
    try {
        state_->call("Target.closeTarget", {{"targetId", target_id}});
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const BrowserError&) {
        // No such target: closed meanwhile.
    }
}

void Browser::bring_to_front(const Tab& tab) const {
    if (state_->headless) {
        state_->call("Target.activateTarget", {{"targetId", tab.target_id()}});
        return;
    }
    restore_window(tab);
}

void Browser::show(const Tab& tab) const {
    restore_window(tab);
    state_->call("Target.activateTarget", {{"targetId", tab.target_id()}});
}

void Browser::restore_window(const Tab& tab) const {
    Json window;
    try {
        window = state_->call("Browser.getWindowForTarget", {{"targetId", tab.target_id()}});
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const BrowserError&) {
        // A tab without a window of its own (a browser without windows, a tab being closed).
        return;
    }
    if (window.value("bounds", Json::object()).value("windowState", "") != "minimized") {
        return;
    }
    state_->call("Browser.setWindowBounds", {{"windowId", window.value("windowId", 0)},
                                             {"bounds", {{"windowState", "normal"}}}});
}

void Browser::quit() const {
    long browser_process = 0;
    try {
        browser_process = process_id();
    } catch (const BrowserError&) {
        // Without its process id the browser can still be asked to close.
    }
    const auto deadline = detail::Clock::now() + detail::to_duration(CLOSE_GRACE);
    state_->connection->send("Browser.close", Json::object(), {});
    state_->connection->wait_closed(CLOSE_GRACE);
    while (detail::process_exists(browser_process) && detail::Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    detail::kill_process(browser_process);
}

int Browser::port() const {
    return state_->port;
}

long Browser::process_id() const {
    const Json info = state_->call("SystemInfo.getProcessInfo");
    for (const auto& process : info.value("processInfo", Json::array())) {
        if (process.value("type", std::string()) == "browser") {
            return process.value("id", 0L);
        }
    }
    throw BrowserError("浏览器没有报告它的进程号");
}

bool Browser::is_connected() const {
    return state_->connection->is_open() && !state_->unanswering;
}

bool Browser::answers_within(double timeout_seconds) const {
    if (!is_connected()) {
        return false;
    }
    if (state_->stop.stop_requested()) {
        return true;
    }
    try {
        state_->call("Browser.getVersion", Json::object(), {}, timeout_seconds);
        return true;
    } catch (const InterruptedError&) {
        return is_connected();
    } catch (const std::exception&) {
        state_->unanswering = true;
        return false;
    }
}

const std::stop_token& Browser::stop_token() const {
    return state_->stop;
}

}  // namespace tessel::crawler
