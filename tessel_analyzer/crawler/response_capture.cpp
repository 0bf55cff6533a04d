#include "tessel_analyzer/crawler/response_capture.hpp"

#include <utility>

#include "tessel_analyzer/crawler/base64.hpp"

namespace tessel::crawler::detail {

using Json = nlohmann::json;

ResponseCapture::ResponseCapture(std::shared_ptr<DevToolsConnection> connection,
                                 std::string session_id)
    : connection_(std::move(connection)), session_id_(std::move(session_id)) {}

void ResponseCapture::start(const std::string& target) {
    std::lock_guard lock(mutex_);
    active_ = true;
    target_ = target;
    // A body asked for under generation 1 may be answered after this makes it 2; complete then
    // sees the mismatch and drops it, even if the request id is in use again.
    ++generation_;
    arrived_.clear();
    loading_.clear();
    sent_order_.clear();
    changed_.notify_all();
}

// Entries already recorded stay queued and can still complete, so next hands them out after a
// stop.
void ResponseCapture::stop() {
    std::lock_guard lock(mutex_);
    active_ = false;
    changed_.notify_all();
}

std::optional<CapturedResponse> ResponseCapture::next(const Wait& wait) {
    std::unique_lock lock(mutex_);
    const WaitEnd end = wait.until(changed_, lock, [&] {
        return (!arrived_.empty() && arrived_.front()->complete) || ended_ ||
               (!active_ && arrived_.empty());
    });
    if (end == WaitEnd::held_up) {
        throw HeldUpError();
    }
    if (arrived_.empty() || !arrived_.front()->complete) {
        return std::nullopt;
    }
    CapturedResponse response = std::move(arrived_.front()->response);
    arrived_.pop_front();
    return response;
}

std::uint64_t ResponseCapture::requests_sent() {
    std::lock_guard lock(mutex_);
    return requests_sent_;
}

std::vector<std::string> ResponseCapture::methods() {
    return {"Network.requestWillBeSent", "Network.responseReceived", "Network.loadingFinished",
            "Network.loadingFailed"};
}

namespace {

// The object at `key` of `params`, or an empty one, without a copy.
const Json& member_object(const Json& params, const char* key) {
    static const Json empty = Json::object();
    const auto found = params.find(key);
    return found != params.end() && found->is_object() ? *found : empty;
}

}  // namespace

void ResponseCapture::on_event(const std::string& method, const Json& params) {
    const std::string request_id = params.value("requestId", std::string());
    if (method == "Network.requestWillBeSent") {
        const Json& request = member_object(params, "request");
        std::lock_guard lock(mutex_);
        const std::string url = request.value("url", std::string());
        if (!active_ || url.find(target_) == std::string::npos) {
            return;
        }
        // A redirect sends the request again under the same id; it keeps its first number.
        if (sent_order_.find(request_id) == sent_order_.end()) {
            sent_order_[request_id] = ++requests_sent_;
        }
    } else if (method == "Network.responseReceived") {
        const Json& response = member_object(params, "response");
        std::lock_guard lock(mutex_);
        const std::string url = response.value("url", std::string());
        if (!active_ || url.find(target_) == std::string::npos) {
            return;
        }
        auto entry = std::make_shared<Entry>();
        entry->response.url = url;
        entry->response.status = response.value("status", 0);
        if (const auto sent = sent_order_.find(request_id); sent != sent_order_.end()) {
            entry->response.request_order = sent->second;
            sent_order_.erase(sent);
        }
        arrived_.push_back(entry);
        loading_[request_id] = entry;
    } else if (method == "Network.loadingFinished") {
        fetch_body(request_id);
    } else if (method == "Network.loadingFailed") {
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            sent_order_.erase(request_id);
            generation = generation_;
        }
        complete(request_id, generation, {}, false);
    }
}

void ResponseCapture::on_session_end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void ResponseCapture::fetch_body(const std::string& request_id) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        // Load events also come for requests outside the target; only recorded responses cost a
        // round trip for the body.
        if (loading_.find(request_id) == loading_.end()) {
            return;
        }
        generation = generation_;
    }
    // A weak pointer keeps a pending reply from extending the capture's life. The mutex is already
    // released here, as the reply ends in complete, which locks it.
    std::weak_ptr<ResponseCapture> weak_self = weak_from_this();
    connection_->send("Network.getResponseBody", {{"requestId", request_id}}, session_id_,
                      [weak_self, request_id, generation](const CommandReply& reply) {
                          const auto self = weak_self.lock();
                          if (!self) {
                              return;
                          }
                          // A response without a body (204, a redirect) answers with an error,
                          // and so does one whose body the browser did not keep (larger than
                          // its buffers): captured with an empty body marked unreadable.
                          std::string body;
                          if (reply.ok) {
                              body = reply.result.value("body", std::string());
                              if (reply.result.value("base64Encoded", false)) {
                                  body = decode_base64(body);
                              }
                          }
                          self->complete(request_id, generation, std::move(body), !reply.ok);
                      });
}

void ResponseCapture::complete(const std::string& request_id, std::uint64_t generation,
                               std::string body, bool body_unreadable) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) {
        return;
    }
    const auto found = loading_.find(request_id);
    if (found == loading_.end()) {
        return;
    }
    found->second->response.body = std::move(body);
    found->second->response.body_unreadable = body_unreadable;
    found->second->complete = true;
    // From here on only the queue holds the entry, so next can move the response out.
    loading_.erase(found);
    changed_.notify_all();
}

}  // namespace tessel::crawler::detail
