#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace tessel::gui {

// The answer of the vendor service to one call: its HTTP status and raw body.
struct HttpReply {
    long status = 0;
    std::string body;
};

// A call that got no answer: no connection, a time-out, a broken TLS handshake and the like.
class ServiceCallError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The HTTP client of the vendor service. It takes nothing from the environment or the system
// settings: no proxy (the proxy is switched off explicitly), no stored credentials, the
// system's own certificate store with peer and host checks on, no redirects. Safe to use from
// several threads at once; each call has its own connection.
class ServiceHttpClient {
  public:
    // Sets up libcurl and OpenSSL once for the process. OpenSSL is told not to tear itself
    // down at exit, since a check may still be under way on a thread that does not hold up the
    // program's end.
    ServiceHttpClient();

    // POSTs json_body with content type application/json to url. deadline bounds the whole
    // call, from the connection to the reply's last byte. Throws ServiceCallError when no
    // whole answer came in time.
    HttpReply post_json(const std::string& url, const std::string& json_body,
                        std::chrono::milliseconds deadline) const;
};

// The one client for every call to the vendor service, created when the program loads.
extern const ServiceHttpClient SERVICE_HTTP_CLIENT;

}  // namespace tessel::gui
