#include "tessel_analyzer/services/portal_reply.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tessel::services {

PortalReply read_portal_reply(const std::string& body, const std::string& path) {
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

}  // namespace tessel::services
