#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tessel_analyzer/crawler/captured_response.hpp"
#include "tessel_analyzer/crawler/devtools_connection.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::crawler::detail {

// The response capture of one tab session, fed with the session's Network events on the
// connection's reader thread and read by the caller's thread. Each request of the target that
// the tab sends (Network.requestWillBeSent) takes the next number of a count that only grows, so
// that its response can tell when it was asked for. A response is recorded with its address,
// status and request number when it arrives (Network.responseReceived); its body is asked for
// once it has fully arrived (Network.loadingFinished), and a failed load (Network.loadingFailed)
// gives it an empty body. A body that the browser cannot hand over is marked unreadable.
// Responses are handed out in the order in which they arrived, each once it is complete.
class ResponseCapture : public std::enable_shared_from_this<ResponseCapture> {
  public:
    ResponseCapture(std::shared_ptr<DevToolsConnection> connection, std::string session_id);

    // The events on_event reads; the session's other events need not reach it.
    static std::vector<std::string> methods();

    void start(const std::string& target);
    void stop();
    // The next complete response before the deadline of `wait`; see Tab::next_response.
    std::optional<CapturedResponse> next(const Wait& wait);
    std::uint64_t requests_sent();

    void on_event(const std::string& method, const nlohmann::json& params);
    void on_session_end();

  private:
    struct Entry {
        CapturedResponse response;
        bool complete = false;
    };

    void complete(const std::string& request_id, std::uint64_t generation, std::string body,
                  bool body_unreadable);
    void fetch_body(const std::string& request_id);

    std::shared_ptr<DevToolsConnection> connection_;
    std::string session_id_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool active_ = false;
    bool ended_ = false;
    std::string target_;
    std::uint64_t generation_ = 0;  // one per start; late bodies of an earlier start are dropped
    std::deque<std::shared_ptr<Entry>> arrived_;
    std::map<std::string, std::shared_ptr<Entry>> loading_;  // by request id
    std::uint64_t requests_sent_ = 0;                        // never reset
    std::map<std::string, std::uint64_t> sent_order_;        // by request id, until answered
};

}  // namespace tessel::crawler::detail
