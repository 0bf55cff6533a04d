#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

// The remarks of two lookups that the portal answered without an answer to read: one too
// large for the browser to hand over, and a failure reported without a reason (its remark
// ends with the second text). The failed-lookup rule knows them by these texts, in results
// written earlier too.
inline constexpr std::string_view UNREADABLE_ANSWER =
    "门户的回复无法读取（内容过大），未能查询，请人工核对";
inline constexpr std::string_view NO_REASON_GIVEN = "未说明原因";

// Reads the JSON object in `body`; throws PortalReplyError naming `path` otherwise.
PortalReply read_portal_reply(const std::string& body, const std::string& path);

// The outcome of a watched answer that holds nothing to read, or nothing when its body is
// there. When the answer arrived but the browser could not hand over its body (an answer too
// large for it to keep), a failure of this person with the remark UNREADABLE_ANSWER, not a
// page fault that every resumption would meet again at once; the row counts as failed, so a
// second pass tries it once more. A page fault for a failed or empty answer, of the lost
// login for the portal's 401.
std::optional<QueryOutcome> answer_without_body(const crawler::CapturedResponse& response);

// A person's failure that the portal reported with a code other than 0: its message as the
// remark, or, when the portal gave none or only white space, a remark that says what
// happened, ending with NO_REASON_GIVEN.
QueryOutcome reported_failure(const PortalReply& reply);

}  // namespace tessel::services
