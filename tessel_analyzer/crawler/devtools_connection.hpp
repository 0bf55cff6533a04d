#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessel_analyzer/crawler/tab_end.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::crawler::detail {

// The answer to one DevTools command: its result, or the error text of a failed command. A
// command of a session that has ended (or of a connection that is lost) carries that end.
struct CommandReply {
    bool ok = false;
    std::optional<TabEnd> ended;
    nlohmann::json result;
    std::string error;
};

// What a subscriber of one session hears: its events in arrival order, and each end of the
// session as it comes: a crash of its page, then, or without one, the close of its target or
// the loss of the connection, after which it hears nothing more.
// How long a command sent with a callback may go without a reply: then its callback hears a
// failed reply, and a late one is dropped.
inline constexpr Wait::Duration CALLBACK_REPLY_TIMEOUT = std::chrono::seconds(30);

struct SessionListener {
    std::function<void(const std::string& method, const nlohmann::json& params)> on_event;
    std::function<void(TabEnd end)> on_end;
    // The events on_event is given, every one when empty. An event that neither a listener nor
    // the connection itself listens to is dropped unread.
    std::vector<std::string> methods;
};

// One WebSocket connection to a browser's DevTools endpoint. A single reader thread receives
// every message, hands each reply to the command that waits for it (by id) and each event to
// the listener of its session (flattened sessions: the "sessionId" field; empty for the
// browser's own events).
//
// A session ends when its page crashes (Inspector.targetCrashed on the session,
// Target.targetCrashed on the browser's channel) or its target goes (Target.detachedFromTarget,
// Target.targetDestroyed): a crashed page answers no command, and a closed one none ever again.
// Its waiting commands then fail at once, and so does every later command of the session. When
// the connection drops, every waiting command fails at once and every session ends.
class DevToolsConnection {
  public:
    // Connects to ws://127.0.0.1:{port}{path}; throws BrowserError when that fails before the
    // deadline of `wait`, and InterruptedError as soon as its stop is asked for (a program that
    // takes the connection and never answers does not hold a stop up).
    static std::shared_ptr<DevToolsConnection> open(int port, const std::string& path,
                                                    const Wait& wait);
    ~DevToolsConnection();
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    // Sends a command and waits for its result. Throws ConnectionLostError when the connection
    // is or goes down, PageCrashedError or ElementGoneError when the command's session has
    // ended with a crash or a close, BrowserError when the browser answers with an error, and
    // CommandTimeoutError when it stays silent for `timeout` or past the deadline of `wait`;
    // HeldUpError instead when the time ran out while this program could not run (a late reply
    // may still be on its way). Throws InterruptedError as soon as the stop of `wait` is asked
    // for. A command given up leaves nothing behind: its late reply is dropped.
    nlohmann::json call(const Wait& wait, const std::string& method,
                        nlohmann::json params = nlohmann::json::object(),
                        const std::string& session_id = {},
                        Wait::Duration timeout = std::chrono::seconds(30));

    // Sends a command without waiting. `on_reply` (optional) runs on the reader thread, or at
    // once on the calling thread when the connection or the session has ended already; it must
    // not block. A reply that does not come within CALLBACK_REPLY_TIMEOUT reaches it as a failed
    // one.
    void send(const std::string& method, nlohmann::json params, const std::string& session_id,
              std::function<void(const CommandReply&)> on_reply = {});

    // Routes the events of `session_id` to `listener` until unsubscribed. A subscription to a
    // connection that is already down, or to a session that has ended, hears its end at once.
    void subscribe(const std::string& session_id, SessionListener listener);
    void unsubscribe(const std::string& session_id);

    bool is_open() const;
    // Waits until the connection is down or the deadline of `wait` passes; true when it is
    // down. InterruptedError as soon as the stop of `wait` is asked for.
    bool wait_closed(const Wait& wait) const;

    class Impl;

  private:
    explicit DevToolsConnection(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace tessel::crawler::detail
