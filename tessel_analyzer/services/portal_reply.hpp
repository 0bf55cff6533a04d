#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tessel::services {

// A watched response whose body is not the portal's JSON object. Ends the batch.
class PortalReplyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the lookups read of a portal API reply: its "code" (nothing when it is missing or no
// whole number) and its "message" (empty when missing or not a text).
struct PortalReply {
    std::optional<long long> code;
    std::string message;
};

// Reads the JSON object in `body`; throws PortalReplyError naming `path` otherwise.
PortalReply read_portal_reply(const std::string& body, const std::string& path);

}  // namespace tessel::services
