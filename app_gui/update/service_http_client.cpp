/*
 * Sends one blocking JSON POST per call through libcurl. post_json sets up a fresh handle, lets
 * append_body gather the reply while the transfer runs, and returns status and body together. An
 * HTTP error status is still an answer and is left to the caller to judge; ServiceCallError is
 * kept for calls that could not be set up or completed.
 */
#include "app_gui/update/service_http_client.hpp"

#include <memory>

#include <curl/curl.h>
#include <openssl/crypto.h>

namespace tessel::gui {
namespace {

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    // libcurl aborts the transfer when the callback reports any other count than it was given.
    return size * count;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

const ServiceHttpClient SERVICE_HTTP_CLIENT;

ServiceHttpClient::ServiceHttpClient() {
    // The static makes this run once however many clients are constructed. OpenSSL comes first
    // because its exit option has to be in place before libcurl initialises the library.
    static const bool initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1 &&
                                    curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

HttpReply ServiceHttpClient::post_json(const std::string& url, const std::string& json_body,
                                       std::chrono::milliseconds deadline) const {
    const CurlHandle handle(curl_easy_init(), &curl_easy_cleanup);
    const HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"),
                             &curl_slist_free_all);
    if (!handle || !headers) {
        throw ServiceCallError("cannot set up an HTTP request");
    }
    CURL* curl = handle.get();
    HttpReply reply;
    // Starts out empty, so that an empty buffer after a failure means libcurl left no detail and
    // the general text of the code is used.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // An empty string switches proxies off even when the environment names one; leaving the option
    // unset would let libcurl read those variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name in the URL.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A redirect therefore comes back as an ordinary reply with its 3xx status.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for time-outs, which do not mix with calls from several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // One bound for the whole call, connection, request and reply together: a service that
    // never answers, or trickles its reply byte by byte, fails when the time is up.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps this pointer without copying the text; json_body outlives the transfer.
    // Setting it also makes the request a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json_body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = curl_easy_perform(curl);
    // A transfer that broke off midway ends here too, so a partly filled reply.body is never
    // returned.
    if (result != CURLE_OK) {
        throw ServiceCallError(error[0] != '\0' ? error : curl_easy_strerror(result));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

}  // namespace tessel::gui
