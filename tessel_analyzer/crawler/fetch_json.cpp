/*
 * Performs one blocking GET with libcurl, gathers the body through a write callback and parses it
 * once the transfer is over. The transfer result is checked first, then the status, so the body of
 * a refused request is never parsed. Each call has its own handle, so no option carries over to
 * the next.
 */
#include "tessel_analyzer/crawler/fetch_json.hpp"

#include <memory>

#include <curl/curl.h>

#include "tessel_analyzer/crawler/errors.hpp"
#include "tessel_analyzer/diagnostics.hpp"

namespace tessel::crawler {

namespace {

// May run several times for one response, so it appends. The data has no terminating zero, and
// returning another count would make libcurl abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// libcurl's global set-up, once, before the first handle.
void initialise_curl() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

}  // namespace

std::optional<nlohmann::json> fetch_json(const std::string& url) {
    initialise_curl();
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                     &curl_easy_cleanup);
    if (!handle) {
        throw FetchError("请求 " + url + " 失败：无法创建 HTTP 客户端");
    }
    std::string body;
    // Zeroed so that an empty text shows libcurl wrote no detail; the general text for the code is
    // used then.
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The address is reached directly, whatever proxy the environment names.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, FETCH_JSON_TIMEOUT_SECONDS);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        throw FetchError("请求 " + url + " 失败：" +
                         (error_text[0] ? std::string(error_text) : curl_easy_strerror(result)));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        diagnostic_line("请求失败，状态码: " + std::to_string(status));
        return std::nullopt;
    }
    // With exceptions turned off, malformed text, an empty body included, comes back as a
    // discarded value.
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) {
        throw FetchError("请求 " + url + " 的应答不是 JSON");
    }
    return value;
}

}  // namespace tessel::crawler
