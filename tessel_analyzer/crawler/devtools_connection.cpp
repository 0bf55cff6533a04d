#include "tessel_analyzer/crawler/devtools_connection.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/crawler/event_method.hpp"

namespace tessel::crawler::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;

namespace {

// DevTools messages carry response bodies in full; a large page resource must still fit.
constexpr std::size_t MAX_MESSAGE_BYTES = 512u * 1024u * 1024u;

const char* const CONNECTION_LOST_TEXT = "与浏览器的连接已断开";
const char* const PAGE_CRASHED_TEXT = "标签页的页面已崩溃";
const char* const TAB_CLOSED_TEXT = "标签页已关闭";
const char* const NO_REPLY_TEXT = "浏览器没有应答";

// How often the reader looks for commands sent with a callback whose reply is overdue.
constexpr auto OVERDUE_LOOK_INTERVAL = std::chrono::milliseconds(500);

}  // namespace

class DevToolsConnection::Impl : public std::enable_shared_from_this<Impl> {
  public:
    Impl() : socket_(io_) {}

    void connect(int port, const std::string& path, const Wait& wait) {
        wait.throw_if_stopped();
        beast::error_code failure;
        bool finished = false;
        auto& stream = beast::get_lowest_layer(socket_);
        if (wait.has_deadline()) {
            stream.expires_after(wait.remaining());
        }
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                     static_cast<unsigned short>(port));
        const std::string host = "127.0.0.1:" + std::to_string(port);
        stream.async_connect(endpoint, [&](beast::error_code error) {
            if (error) {
                failure = error;
                finished = true;
                return;
            }
            socket_.async_handshake(host, path, [&](beast::error_code handshake_error) {
                failure = handshake_error;
                finished = true;
            });
        });
        // The socket's own expiry bounds the handshake; the stop is looked at in between.
        while (!io_.stopped() && !wait.stop_requested()) {
            io_.run_for(Wait::STOP_LOOK_INTERVAL);
        }
        if (!io_.stopped()) {
            beast::error_code ignored;
            stream.socket().close(ignored);
            io_.run();
        }
        io_.restart();
        wait.throw_if_stopped();
        if (!finished || failure) {
            throw BrowserError("无法连接浏览器的调试接口（端口 " + std::to_string(port) + "）：" +
                               (failure ? failure.message() : std::string("超时")));
        }
        stream.expires_never();
        socket_.text(true);
        socket_.read_message_max(MAX_MESSAGE_BYTES);
        open_ = true;
    }

    void start_reader() {
        read_next();
        look_for_overdue_replies();
        reader_ = std::thread([self = shared_from_this()] {
            self->io_.run();
            self->mark_closed();
        });
    }

    void shut_down() {
        if (is_open()) {
            // The socket may not be used from two threads at once, so the reader thread closes it.
            // That aborts the pending read, whose handler marks the connection closed and starts
            // no new read, and run() ends.
            asio::post(io_, [self = shared_from_this()] {
                beast::error_code ignored;
                beast::get_lowest_layer(self->socket_).socket().close(ignored);
            });
        }
        if (!reader_.joinable()) {
            return;
        }
        // The last owner can let go inside a handler, on the reader thread itself. A thread cannot
        // join itself, so it is detached and its own shared_ptr keeps this object until run()
        // returns.
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }

    // Gives the command's id, or nothing when its session or the connection has ended (then
    // `on_reply` has heard that already).
    std::optional<long> send(const std::string& method, Json params, const std::string& session_id,
                             std::function<void(const CommandReply&)> on_reply,
                             Wait::Duration reply_timeout) {
        Json message = {{"method", method}, {"params", std::move(params)}};
        if (!session_id.empty()) {
            message["sessionId"] = session_id;
        }
        std::optional<TabEnd> ended;
        {
            std::lock_guard lock(mutex_);
            ended = end_of(session_id);
            if (!ended) {
                const long id = next_id_++;
                message["id"] = id;
                if (on_reply) {
                    pending_.emplace(id, Pending{session_id, std::move(on_reply),
                                                 Wait().within(reply_timeout).deadline()});
                }
                asio::post(io_, [self = shared_from_this(), text = message.dump()]() mutable {
                    self->queue_write(std::move(text));
                });
                return id;
            }
        }
        if (on_reply) {
            on_reply(ended_reply(*ended));
        }
        return std::nullopt;
    }

    // A command whose caller waits no longer: its reply, should it still come, is dropped.
    void forget(long id) {
        std::lock_guard lock(mutex_);
        pending_.erase(id);
    }

    void subscribe(const std::string& session_id, SessionListener listener) {
        std::optional<TabEnd> ended;
        {
            std::lock_guard lock(mutex_);
            ended = end_of(session_id);
            if (!ended) {
                listeners_[session_id] = std::move(listener);
                return;
            }
        }
        if (listener.on_end) {
            listener.on_end(*ended);
        }
    }

    // The listener's on_end is not called. An event whose handler was already copied by
    // deliver_event() may still reach it after this returns.
    void unsubscribe(const std::string& session_id) {
        std::lock_guard lock(mutex_);
        listeners_.erase(session_id);
    }

    bool is_open() const {
        std::lock_guard lock(mutex_);
        return open_;
    }

    bool wait_closed(const Wait& wait) const {
        std::unique_lock lock(mutex_);
        return wait.until(closed_signal_, lock, [&] { return !open_; }) == WaitEnd::done;
    }

  private:
    // A command waiting for its reply, the session it was sent to (empty: the browser's) and
    // when its reply is overdue.
    struct Pending {
        std::string session_id;
        std::function<void(const CommandReply&)> on_reply;
        Wait::TimePoint overdue_at;
    };

    // Fails the commands whose reply is overdue, on the reader thread, every moment until the
    // connection is down.
    void look_for_overdue_replies() {
        overdue_timer_.expires_after(OVERDUE_LOOK_INTERVAL);
        overdue_timer_.async_wait([self = shared_from_this()](beast::error_code error) {
            if (error) {
                return;
            }
            std::vector<Pending> overdue;
            {
                std::lock_guard lock(self->mutex_);
                if (!self->open_) {
                    return;
                }
                const auto now = Wait::Clock::now();
                for (auto command = self->pending_.begin(); command != self->pending_.end();) {
                    if (command->second.overdue_at <= now) {
                        overdue.push_back(std::move(command->second));
                        command = self->pending_.erase(command);
                    } else {
                        ++command;
                    }
                }
            }
            CommandReply reply;
            reply.error = NO_REPLY_TEXT;
            for (Pending& command : overdue) {
                command.on_reply(reply);
            }
            self->look_for_overdue_replies();
        });
    }

    static CommandReply ended_reply(TabEnd end) {
        CommandReply reply;
        reply.ended = end;
        reply.error = end == TabEnd::browser_gone ? CONNECTION_LOST_TEXT
                      : end == TabEnd::crashed    ? PAGE_CRASHED_TEXT
                                                  : TAB_CLOSED_TEXT;
        return reply;
    }

    // How the session (or, for any session, the connection) has ended; the lock is held.
    std::optional<TabEnd> end_of(const std::string& session_id) const {
        if (!open_) {
            return TabEnd::browser_gone;
        }
        if (session_id.empty()) {
            return std::nullopt;
        }
        const auto found = ended_sessions_.find(session_id);
        if (found == ended_sessions_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    // The stream allows one write at a time. A size of 1 means that nothing was being written;
    // otherwise the write under way starts the next when it completes. With A in progress, B waits
    // until A is popped.
    void queue_write(std::string text) {
        writes_.push_back(std::move(text));
        if (writes_.size() == 1) {
            write_next();
        }
    }

    void write_next() {
        // The buffer only refers to the front string, so that string stays in the queue until the
        // write is done. Adding to the back of a deque does not move it.
        socket_.async_write(asio::buffer(writes_.front()),
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                                // Closing the socket makes the pending read fail, and through it
                                // the waiting commands are told of the loss.
                                if (error) {
                                    beast::error_code ignored;
                                    beast::get_lowest_layer(self->socket_).socket().close(ignored);
                                    self->writes_.clear();
                                    return;
                                }
                                self->writes_.pop_front();
                                if (!self->writes_.empty()) {
                                    self->write_next();
                                }
                            });
    }

    void read_next() {
        socket_.async_read(
            buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
                if (error) {
                    self->mark_closed();
                    return;
                }
                const std::string text = beast::buffers_to_string(self->buffer_.data());
                // The next read appends to the buffer, so an unconsumed message would run into the
                // one after it.
                self->buffer_.consume(self->buffer_.size());
                try {
                    self->dispatch(text);
                } catch (const std::exception&) {
                    // A message of an unexpected shape is skipped; the connection goes on.
                }
                // Asked for only after the dispatch, which keeps messages in order; a handler that
                // blocks therefore holds up everything behind it.
                self->read_next();
            });
    }

    void dispatch(const std::string& text) {
        if (const auto method = event_method(text); method && !heard(*method)) {
            return;
        }
        Json message = Json::parse(text, nullptr, false);
        if (!message.is_object()) {
            return;
        }
        if (message.contains("id")) {
            deliver_reply(message);
        } else if (message.contains("method")) {
            deliver_event(message);
        }
    }

    // Whether an event of `method` is listened to: by the connection, which follows the ends of
    // sessions, or by a listener of any session.
    bool heard(std::string_view method) {
        if (method == "Inspector.targetCrashed" || method.substr(0, 7) == "Target.") {
            return true;
        }
        std::lock_guard lock(mutex_);
        return std::any_of(listeners_.begin(), listeners_.end(), [method](const auto& listener) {
            const std::vector<std::string>& methods = listener.second.methods;
            return methods.empty() ||
                   std::find(methods.begin(), methods.end(), method) != methods.end();
        });
    }

    void deliver_reply(Json& message) {
        std::function<void(const CommandReply&)> handler;
        {
            std::lock_guard lock(mutex_);
            const auto found = pending_.find(message["id"].get<long>());
            if (found == pending_.end()) {
                return;
            }
            handler = std::move(found->second.on_reply);
            pending_.erase(found);
        }
        CommandReply reply;
        if (const auto error = message.find("error"); error != message.end()) {
            reply.error = error->value("message", std::string("未知错误"));
        } else {
            reply.ok = true;
            if (const auto result = message.find("result"); result != message.end()) {
                reply.result = std::move(*result);
            } else {
                reply.result = Json::object();
            }
        }
        handler(reply);
    }

    void deliver_event(Json& message) {
        const std::string method = message["method"].get<std::string>();
        Json params = Json::object();
        if (const auto found = message.find("params"); found != message.end()) {
            params = std::move(*found);
        }
        const std::string session_id = message.value("sessionId", std::string());
        note_session_change(method, params, session_id);
        std::function<void(const std::string&, const Json&)> handler;
        {
            std::lock_guard lock(mutex_);
            const auto found = listeners_.find(session_id);
            if (found == listeners_.end()) {
                return;
            }
            handler = found->second.on_event;
        }
        if (handler) {
            handler(method, params);
        }
    }

    // Learns from the events that tell of sessions and their targets which session has ended and
    // how. Our own sessions are announced on the browser's channel when attached; the browser
    // tells of crashed and destroyed targets by target id.
    void note_session_change(const std::string& method, const Json& params,
                             const std::string& session_id) {
        if (method == "Inspector.targetCrashed") {
            end_session(session_id, TabEnd::crashed);
            return;
        }
        if (!session_id.empty()) {
            return;
        }
        const std::string target_id = params.value("targetId", std::string());
        if (method == "Target.attachedToTarget") {
            std::lock_guard lock(mutex_);
            sessions_of_targets_[params.value("targetInfo", Json::object())
                                     .value("targetId", std::string())] =
                params.value("sessionId", std::string());
        } else if (method == "Target.detachedFromTarget") {
            end_session(params.value("sessionId", std::string()), TabEnd::closed);
        } else if (method == "Target.targetCrashed") {
            end_session(session_of(target_id), TabEnd::crashed);
        } else if (method == "Target.targetDestroyed") {
            end_session(session_of(target_id), TabEnd::closed);
        }
    }

    std::string session_of(const std::string& target_id) {
        std::lock_guard lock(mutex_);
        const auto found = sessions_of_targets_.find(target_id);
        return found == sessions_of_targets_.end() ? std::string() : found->second;
    }

    // Records the session's end, fails its waiting commands and tells its listener, unless the
    // session has ended so already (or more finally: a closed session stays closed).
    void end_session(const std::string& session_id, TabEnd end) {
        if (session_id.empty()) {
            return;
        }
        std::vector<Pending> failed;
        std::function<void(TabEnd)> on_end;
        {
            std::lock_guard lock(mutex_);
            if (!open_) {
                return;
            }
            const auto earlier = ended_sessions_.find(session_id);
            if (earlier != ended_sessions_.end() && !outweighs(end, earlier->second)) {
                return;
            }
            ended_sessions_[session_id] = end;
            for (auto command = pending_.begin(); command != pending_.end();) {
                if (command->second.session_id == session_id) {
                    failed.push_back(std::move(command->second));
                    command = pending_.erase(command);
                } else {
                    ++command;
                }
            }
            const auto listener = listeners_.find(session_id);
            if (listener != listeners_.end()) {
                on_end = listener->second.on_end;
                if (end != TabEnd::crashed) {
                    listeners_.erase(listener);
                }
            }
        }
        const CommandReply reply = ended_reply(end);
        for (Pending& command : failed) {
            command.on_reply(reply);
        }
        if (on_end) {
            on_end(end);
        }
    }

    // Fails every waiting command and ends every session, once.
    void mark_closed() {
        std::map<long, Pending> pending;
        std::map<std::string, SessionListener> listeners;
        {
            std::lock_guard lock(mutex_);
            open_ = false;
            pending.swap(pending_);
            listeners.swap(listeners_);
        }
        // Runs on the reader thread, or once its loop has ended: the timer is the reader's.
        overdue_timer_.cancel();
        closed_signal_.notify_all();
        const CommandReply lost = ended_reply(TabEnd::browser_gone);
        for (auto& [id, command] : pending) {
            command.on_reply(lost);
        }
        for (auto& [session, listener] : listeners) {
            if (listener.on_end) {
                listener.on_end(TabEnd::browser_gone);
            }
        }
    }

    asio::io_context io_;
    websocket::stream<beast::tcp_stream> socket_;
    asio::steady_timer overdue_timer_{io_};
    beast::flat_buffer buffer_;
    std::deque<std::string> writes_;  // touched on the reader thread only
    std::thread reader_;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any closed_signal_;
    bool open_ = false;
    long next_id_ = 1;
    std::map<long, Pending> pending_;
    std::map<std::string, SessionListener> listeners_;
    // How the sessions of this connection that have ended ended, and the session of each
    // target that this connection attached to.
    std::map<std::string, TabEnd> ended_sessions_;
    std::map<std::string, std::string> sessions_of_targets_;
};

std::shared_ptr<DevToolsConnection> DevToolsConnection::open(int port, const std::string& path,
                                                             const Wait& wait) {
    auto impl = std::make_shared<Impl>();
    impl->connect(port, path, wait);
    impl->start_reader();
    return std::shared_ptr<DevToolsConnection>(new DevToolsConnection(std::move(impl)));
}

DevToolsConnection::DevToolsConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DevToolsConnection::~DevToolsConnection() {
    impl_->shut_down();
}

Json DevToolsConnection::call(const Wait& wait, const std::string& method, Json params,
                              const std::string& session_id, Wait::Duration timeout) {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable_any signal;
        std::optional<CommandReply> reply;
    };
    wait.throw_if_stopped();
    auto waiter = std::make_shared<Waiter>();
    const Wait command = wait.within(timeout);
    const Wait::Duration given = std::min(timeout, command.remaining());
    const std::optional<long> id = impl_->send(
        method, std::move(params), session_id,
        [waiter](const CommandReply& reply) {
            {
                std::lock_guard lock(waiter->mutex);
                waiter->reply = reply;
            }
            waiter->signal.notify_all();
        },
        Wait::Duration::max());
    std::unique_lock lock(waiter->mutex);
    WaitEnd end = WaitEnd::timed_out;
    try {
        end = command.until(waiter->signal, lock, [&] { return waiter->reply.has_value(); });
    } catch (const InterruptedError&) {
        if (id) {
            impl_->forget(*id);
        }
        throw;
    }
    if (end != WaitEnd::done) {
        if (id) {
            impl_->forget(*id);
        }
        if (end == WaitEnd::held_up) {
            throw HeldUpError();
        }
        throw CommandTimeoutError("浏览器在 " + seconds_text(given) + " 秒内没有应答 " + method);
    }
    if (const auto ended = waiter->reply->ended) {
        switch (*ended) {
            case TabEnd::browser_gone:
                throw ConnectionLostError(waiter->reply->error);
            case TabEnd::crashed:
                throw PageCrashedError(waiter->reply->error);
            case TabEnd::closed:
                throw ElementGoneError(waiter->reply->error);
        }
    }
    if (!waiter->reply->ok) {
        throw BrowserError(method + " 失败：" + waiter->reply->error);
    }
    return std::move(waiter->reply->result);
}

void DevToolsConnection::send(const std::string& method, Json params, const std::string& session_id,
                              std::function<void(const CommandReply&)> on_reply) {
    impl_->send(method, std::move(params), session_id, std::move(on_reply), CALLBACK_REPLY_TIMEOUT);
}

void DevToolsConnection::subscribe(const std::string& session_id, SessionListener listener) {
    impl_->subscribe(session_id, std::move(listener));
}

void DevToolsConnection::unsubscribe(const std::string& session_id) {
    impl_->unsubscribe(session_id);
}

bool DevToolsConnection::is_open() const {
    return impl_->is_open();
}

bool DevToolsConnection::wait_closed(const Wait& wait) const {
    return impl_->wait_closed(wait);
}

}  // namespace tessel::crawler::detail
