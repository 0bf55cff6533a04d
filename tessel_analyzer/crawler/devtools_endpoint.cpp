#include "tessel_analyzer/crawler/devtools_endpoint.hpp"

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "tessel_analyzer/crawler/errors.hpp"

namespace tessel::crawler::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

struct LocalAnswer {
    bool refused = false;   // nothing listens
    bool dropped = false;   // the connection was closed before any answer
    bool silent = false;    // the connection was taken, but no answer came in time
    bool answered = false;  // an HTTP answer arrived
    unsigned status = 0;
    std::string body;
};

// One HTTP request to the local port, ended by the deadline of `wait` (silent) or its stop.
LocalAnswer get_local(int port, const std::string& target, const Wait& wait) {
    wait.throw_if_stopped();
    asio::io_context io;
    beast::tcp_stream stream(io);
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    LocalAnswer answer;

    stream.expires_after(wait.remaining());
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                 static_cast<unsigned short>(port));
    stream.async_connect(endpoint, [&](beast::error_code connect_error) {
        if (connect_error) {
            answer.refused = connect_error == asio::error::connection_refused;
            return;
        }
        http::async_write(stream, request, [&](beast::error_code write_error, std::size_t) {
            if (write_error) {
                answer.dropped = write_error != beast::error::timeout;
                answer.silent = write_error == beast::error::timeout;
                return;
            }
            http::async_read(stream, buffer, response,
                             [&](beast::error_code read_error, std::size_t) {
                                 if (read_error) {
                                     answer.dropped = read_error != beast::error::timeout;
                                     answer.silent = read_error == beast::error::timeout;
                                     return;
                                 }
                                 answer.answered = true;
                                 answer.status = response.result_int();
                                 answer.body = response.body();
                             });
        });
    });
    while (!io.stopped() && !wait.stop_requested()) {
        io.run_for(Wait::STOP_LOOK_INTERVAL);
    }
    if (!io.stopped()) {
        stream.close();
        io.run();
    }
    wait.throw_if_stopped();
    return answer;
}

}  // namespace

EndpointProbe probe_endpoint(int port, Wait::Duration timeout, const Wait& wait) {
    // A browser that is going away may still accept a connection on its port for a moment and
    // then drop it; the port is looked at again until it answers, refuses or stays like that.
    constexpr int DROPPED_RETRIES = 10;
    constexpr auto DROPPED_PAUSE = std::chrono::milliseconds(50);
    LocalAnswer answer = get_local(port, "/json/version", wait.within(timeout));
    for (int retry = 0; retry < DROPPED_RETRIES && answer.dropped; ++retry) {
        wait.pause(DROPPED_PAUSE);
        answer = get_local(port, "/json/version", wait.within(timeout));
    }
    EndpointProbe probe;
    if (answer.refused) {
        return probe;
    }
    if (answer.silent) {
        probe.kind = EndpointKind::silent;
        return probe;
    }
    probe.kind = EndpointKind::foreign;
    if (!answer.answered || answer.status != 200) {
        return probe;
    }
    const nlohmann::json version = nlohmann::json::parse(answer.body, nullptr, false);
    if (!version.is_object() || !version.contains("webSocketDebuggerUrl") ||
        !version["webSocketDebuggerUrl"].is_string()) {
        return probe;
    }
    // ws://host:port/devtools/browser/<id>: keep the path, always talk to 127.0.0.1.
    const std::string url = version["webSocketDebuggerUrl"].get<std::string>();
    const auto scheme_end = url.find("://");
    const auto path_start =
        scheme_end == std::string::npos ? std::string::npos : url.find('/', scheme_end + 3);
    if (path_start == std::string::npos) {
        return probe;
    }
    probe.kind = EndpointKind::devtools;
    probe.browser_socket_path = url.substr(path_start);
    // Chromium-family browsers without a window name themselves "HeadlessChrome" in their
    // user agent, in the old headless mode and in the new one.
    const auto user_agent = version.find("User-Agent");
    probe.headless = user_agent != version.end() && user_agent->is_string() &&
                     user_agent->get<std::string>().find("HeadlessChrome/") != std::string::npos;
    return probe;
}

std::vector<std::string> list_page_targets(int port, Wait::Duration timeout, const Wait& wait) {
    const LocalAnswer answer = get_local(port, "/json/list", wait.within(timeout));
    const nlohmann::json targets = answer.answered && answer.status == 200
                                       ? nlohmann::json::parse(answer.body, nullptr, false)
                                       : nlohmann::json();
    if (!targets.is_array()) {
        throw BrowserError("浏览器的调试接口（端口 " + std::to_string(port) +
                           "）没有给出标签页列表");
    }
    std::vector<std::string> ids;
    for (const auto& target : targets) {
        if (target.is_object() && target.value("type", std::string()) == "page") {
            ids.push_back(target.value("id", std::string()));
        }
    }
    return ids;
}

}  // namespace tessel::crawler::detail
