#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "tessel_analyzer/crawler/captured_response.hpp"
#include "tessel_analyzer/services/query_outcome.hpp"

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

// The outcome of a watched answer that holds nothing to read, or nothing when its body is
// there: a failure of the person, with a remark that says so, when the answer arrived but the
// browser could not hand over its body (an answer too large for it to keep): looking the
// person up again would meet the same answer. A page fault for a failed or empty answer.
std::optional<QueryOutcome> answer_without_body(const crawler::CapturedResponse& response);

// A person's failure that the portal reported with a code other than 0: its message as the
// remark, or, when the portal gave none, a remark that says what happened.
QueryOutcome reported_failure(const PortalReply& reply);

}  // namespace tessel::services
