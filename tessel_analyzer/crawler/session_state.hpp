#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tessel_analyzer/crawler/browser_handle.hpp"
#include "tessel_analyzer/crawler/devtools_connection.hpp"
#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/response_capture.hpp"
#include "tessel_analyzer/crawler/scope.hpp"
#include "tessel_analyzer/crawler/tab.hpp"
#include "tessel_analyzer/crawler/tab_end.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::crawler::detail {

// Time-out of a DevTools command whose answer should come at once, unless the launch options
// name another.
inline constexpr Wait::Duration COMMAND_TIMEOUT = std::chrono::seconds(30);
// Time-out of a navigation, which waits for the server's first answer.
inline constexpr Wait::Duration NAVIGATION_TIMEOUT = std::chrono::seconds(120);
// How much of a tab's response bodies the browser keeps for the protocol: per response, and in
// all. A larger body is captured as unreadable.
inline constexpr long long NETWORK_RESOURCE_BUFFER_BYTES = 64LL << 20;
inline constexpr long long NETWORK_TOTAL_BUFFER_BYTES = 256LL << 20;

// How a tab's session has ended, as it ends: a crash of its page, then, or without one, the
// close of the tab or the loss of the browser.
class SessionEnd {
  public:
    void set(TabEnd end) {
        {
            std::lock_guard lock(mutex_);
            if (end_ && !outweighs(end, *end_)) {
                return;
            }
            end_ = end;
        }
        signal_.notify_all();
    }
    std::optional<TabEnd> get() const {
        std::lock_guard lock(mutex_);
        return end_;
    }
    // True when the tab is gone (closed, or its browser lost) before the deadline of `wait`;
    // ends at once with InterruptedError when its stop is asked for.
    bool wait_gone(const Wait& wait) const {
        std::unique_lock lock(mutex_);
        return wait.until(signal_, lock, [&] { return end_ && *end_ != TabEnd::crashed; }) ==
               WaitEnd::done;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any signal_;
    std::optional<TabEnd> end_;
};

struct BrowserState {
    std::shared_ptr<DevToolsConnection> connection;
    int port = 0;
    // A browser without windows.
    bool headless = false;
    // See LaunchOptions::native_clicks.
    bool native_clicks = false;
    // The time-out of its commands.
    Wait::Duration command_timeout = COMMAND_TIMEOUT;
    // Set once the browser itself gave no answer in time: it counts as lost from then on.
    std::atomic<bool> unanswering{false};
    // The browser's process id once it has told it, for a quit that cannot ask (0: unknown).
    mutable std::atomic<long> known_process_id{0};

    // A command of the browser's own channel (or of a session), waiting for its reply with the
    // command time-out unless another is given, within `wait`.
    nlohmann::json call(const Wait& wait, const std::string& method,
                        nlohmann::json params = nlohmann::json::object(),
                        const std::string& session_id = {},
                        std::optional<Wait::Duration> timeout = std::nullopt) const {
        return connection->call(wait, method, std::move(params), session_id,
                                timeout.value_or(command_timeout));
    }
};

// One tab and our flattened session with it.
class TabState {
  public:
    // Attaches a session to the page target `target_id`, with the page's focus emulated so that
    // it works as if in front of the user (see Browser::new_tab).
    static std::shared_ptr<TabState> attach(std::shared_ptr<BrowserState> browser,
                                            const std::string& target_id, const Wait& wait);
    ~TabState();

    // Sends a command to the tab's session; the errors of DevToolsConnection::call, so that a
    // closed tab gives ElementGoneError and a crashed page PageCrashedError. Without a time-out,
    // the browser's command time-out.
    nlohmann::json call(const Wait& wait, const std::string& method,
                        nlohmann::json params = nlohmann::json::object(),
                        std::optional<Wait::Duration> timeout = std::nullopt) const;
    // Network events flow from the first capture on; later starts skip the round trip.
    void enable_network_once(const Wait& wait);

    const std::shared_ptr<BrowserState> browser;
    const std::string target_id;
    const std::string session_id;
    const std::shared_ptr<ResponseCapture> capture;
    const std::shared_ptr<SessionEnd> ended = std::make_shared<SessionEnd>();

  private:
    TabState(std::shared_ptr<BrowserState> browser_state, std::string target, std::string session);
    std::once_flag network_enabled_;
};

// One element of a tab, held in the page by its remote object id, which is released when the
// last handle goes.
struct ElementState {
    ElementState(std::shared_ptr<TabState> owner, std::string id)
        : tab(std::move(owner)), object_id(std::move(id)) {}
    ~ElementState();
    ElementState(const ElementState&) = delete;
    ElementState& operator=(const ElementState&) = delete;

    const std::shared_ptr<TabState> tab;
    const std::string object_id;
};

// The way from the internal state to the public handles and back.
struct Access {
    static Browser browser(std::shared_ptr<BrowserState> state) {
        return Browser(std::move(state));
    }
    static Tab tab(std::shared_ptr<TabState> state) { return Tab(std::move(state)); }
    static Element element(std::shared_ptr<ElementState> state) {
        return Element(std::move(state));
    }
    static const std::shared_ptr<BrowserState>& state(const Browser& browser) {
        return browser.state_;
    }
    static const std::shared_ptr<TabState>& state(const Tab& tab) { return tab.state_; }
    static const std::shared_ptr<ElementState>& state(const Element& element) {
        return element.state_;
    }
    static const std::variant<std::monostate, Tab, Element>& target(const Scope& scope) {
        return scope.target_;
    }
};

}  // namespace tessel::crawler::detail
