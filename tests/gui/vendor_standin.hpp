#pragma once

// The vendor-service stand-in (tests/portal/vendor-server.js) on a free loopback port for the
// lifetime of the object, with its control endpoint.

#include <QProcess>
#include <QProcessEnvironment>
#include <string>

#include <nlohmann/json.hpp>

namespace tessel::test {

class VendorStandIn {
  public:
    // environment: that of the stand-in (TESSEL_SIGNING_SALT sets its salt).
    explicit VendorStandIn(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~VendorStandIn();
    VendorStandIn(const VendorStandIn&) = delete;
    VendorStandIn& operator=(const VendorStandIn&) = delete;

    // http://127.0.0.1:{port}
    const std::string& origin() const { return origin_; }

    // How the endpoint ("check" or "install") answers: a mode of the stand-in and changes of
    // its reply (a null value removes a field).
    void set_mode(const std::string& mode, const nlohmann::json& reply = nlohmann::json::object(),
                  const std::string& endpoint = "check") const;
    // Every request so far, oldest first: {"endpoint", "contentType", "rawBody", "body",
    // "status"}.
    nlohmann::json requests() const;
    // Waits (without running the UI's events) until count requests to endpoint have been
    // answered; false after 15 s.
    bool wait_for_requests(const std::string& endpoint, std::size_t count) const;

  private:
    QProcess process_;
    std::string origin_;
};

}  // namespace tessel::test
