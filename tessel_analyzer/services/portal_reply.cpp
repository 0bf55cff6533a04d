#include "tessel_analyzer/services/portal_reply.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tessel::services {
namespace {

bool is_blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

PortalReply read_portal_reply(const std::string& body, const std::string& path) {
    // Parsing without exceptions gives a discarded value for bad JSON, so both malformed text and
    // a non-object end in the same PortalReplyError.
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) {
        throw PortalReplyError("门户接口返回的内容无法识别: " + path);
    }
    PortalReply result;
    if (const auto code = reply.find("code"); code != reply.end()) {
        if (code->is_number_integer()) {
            result.code = code->get<long long>();
        } else if (code->is_number_float()) {
            const double number = code->get<double>();
            // Accepts 0.0 as 0 but leaves 1.5 without a code; the bound keeps the cast within the
            // range of long long.
            if (std::trunc(number) == number && std::abs(number) < 1e15) {
                result.code = static_cast<long long>(number);
            }
        }
    }
    if (const auto message = reply.find("message");
        message != reply.end() && message->is_string()) {
        result.message = message->get<std::string>();
    }
    return result;
}

std::optional<QueryOutcome> answer_without_body(const crawler::CapturedResponse& response) {
    if (response.status == 200 && response.body_unreadable) {
        return QueryOutcome::portal_failure(std::string(UNREADABLE_ANSWER));
    }
    // The portal answers 401 once its login has run out.
    if (response.status == 401) {
        return QueryOutcome::login_gone();
    }
    if (response.status != 200 || response.body.empty()) {
        return QueryOutcome::page_fault();
    }
    return std::nullopt;
}

QueryOutcome reported_failure(const PortalReply& reply) {
    if (!is_blank(reply.message)) {
        return QueryOutcome::portal_failure(reply.message);
    }
    const std::string code = reply.code ? std::to_string(*reply.code) : "缺失";
    return QueryOutcome::portal_failure("门户返回查询失败（返回码 " + code + "），" +
                                        std::string(NO_REASON_GIVEN));
}

}  // namespace tessel::services
