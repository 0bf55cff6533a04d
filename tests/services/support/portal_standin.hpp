#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace tessel::services::testing {

// Scenarios of the stand-in's persons (see tests/portal/portal-server.js).
inline constexpr const char* RESIDENT =
    R"({"kind": "resident", "name": "居民甲", "unit": {"name": "甲社区"}})";
inline constexpr const char* EMPLOYEE = R"({"kind": "employee", "name": "职工乙"})";
inline constexpr const char* UNKNOWN = R"({"kind": "unknown", "message": "查无此人"})";
// A resident whose every payment search, or every unit search, the portal answers with HTTP 500.
inline constexpr const char* PAYMENT_SEARCH_FAILS =
    R"({"kind": "resident", "responses": {"queryPsnBaseInfoByCertno": {"status": 500}}})";
inline constexpr const char* UNIT_SEARCH_FAILS =
    R"({"kind": "resident", "responses": {"queryInsPsnList": {"status": 500}}})";

// The portal stand-in (tests/portal/portal-server.js) on a free port for the lifetime of the
// object, with its control endpoint.
class PortalStandIn {
  public:
    // `data_file` empty: the stand-in's demo data. The login is not required unless asked.
    explicit PortalStandIn(const std::filesystem::path& data_file = {},
                           bool login_required = false);
    ~PortalStandIn();
    PortalStandIn(const PortalStandIn&) = delete;
    PortalStandIn& operator=(const PortalStandIn&) = delete;

    const std::string& origin() const { return origin_; }

    // POST to /__control/{what} with a JSON body; gives the answer's body. Throws on a status
    // other than 200.
    std::string control(const std::string& what, const std::string& json_body) const;
    // GET /__control/{what}.
    std::string query(const std::string& what) const;

    // How often the ID number was searched on the payment page ("payment") or the personal
    // insurance information page ("unit").
    int searches(const std::string& page, const std::string& id_number) const;
    // Whether the stand-in's log of calls holds one of `api` for the ID number answered with
    // `status`, or, without one, held back and not answered yet.
    bool has_call(const std::string& api, const std::string& id_number,
                  std::optional<int> status) const;

  private:
    pid_t process_ = -1;
    std::filesystem::path output_file_;
    std::string origin_;
};

}  // namespace tessel::services::testing
