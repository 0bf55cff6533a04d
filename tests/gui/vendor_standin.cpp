/*
 * Runs a Node.js server as a child process for the lifetime of one object and talks to it over
 * HTTP. The constructor learns the server's origin from the first line it prints, and the control
 * URLs are built on that origin. Modes are set through the program's own service client, while the
 * request log is read with a plain libcurl GET and parsed as JSON.
 */
#include "vendor_standin.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <curl/curl.h>

#include "app_gui/update/service_http_client.hpp"

namespace tessel::test {
namespace {

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    // libcurl aborts the transfer when the callback reports fewer bytes than it was offered.
    return size * count;
}

std::string get_text(const std::string& url) {
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        throw std::runtime_error("stand-in request failed: " + url);
    }
    return body;
}

}  // namespace

VendorStandIn::VendorStandIn(const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("node"),
                   {QStringLiteral(TESSEL_SOURCE_DIR "/tests/portal/vendor-server.js")});
    // A chunk may end in the middle of a line, so the loop goes on until a newline has arrived.
    // The 15 seconds start afresh with each chunk.
    while (process_.waitForReadyRead(15000)) {
        if (process_.canReadLine()) {
            origin_ = process_.readLine().trimmed().toStdString();
            return;
        }
    }
    throw std::runtime_error("the vendor stand-in did not start");
}

VendorStandIn::~VendorStandIn() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        // The second wait lets the killed process be collected before the QProcess member is
        // destroyed.
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void VendorStandIn::set_mode(const std::string& mode, const nlohmann::json& reply,
                             const std::string& endpoint) const {
    const nlohmann::json body = {{"endpoint", endpoint}, {"mode", mode}, {"reply", reply}};
    const gui::HttpReply answer = gui::SERVICE_HTTP_CLIENT.post_json(
        origin_ + "/__control/mode", body.dump(), std::chrono::seconds(15));
    if (answer.status != 200) {
        throw std::runtime_error("stand-in refused the mode: " + answer.body);
    }
}

nlohmann::json VendorStandIn::requests() const {
    return nlohmann::json::parse(get_text(origin_ + "/__control/requests"));
}

bool VendorStandIn::wait_for_requests(const std::string& endpoint, std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        std::size_t seen = 0;
        for (const auto& request : requests()) {
            seen += request["endpoint"] == endpoint ? 1 : 0;
        }
        // With count 2, a log of check, install, check gives 2 for "check" and ends the wait; a
        // count of 0 is met at the first poll.
        if (seen >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace tessel::test
