#include "tessel_analyzer/services/failed_lookup.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "tessel_analyzer/services/portal_reply.hpp"

namespace tessel::services {
namespace {

bool contains_any(const std::string& text, const auto& parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return text.find(part) != std::string::npos; });
}

}  // namespace

bool asks_to_try_again_later(const std::string& message) {
    static constexpr std::array<std::string_view, 4> kTryAgainLater = {"稍后再试", "稍后重试",
                                                                       "繁忙", "忙碌"};
    return contains_any(message, kTryAgainLater);
}

bool is_failed_remark(const std::string& remark) {
    static constexpr std::array<std::string_view, 4> kFault = {"发生异常", "页面加载异常",
                                                               UNREADABLE_ANSWER, NO_REASON_GIVEN};
    return contains_any(remark, kFault) || asks_to_try_again_later(remark);
}

bool is_failed_record(const PersonRecord& record) {
    return is_failed_remark(field_of(record, field::remark));
}

std::size_t count_failed(const std::vector<PersonRecord>& records) {
    return static_cast<std::size_t>(
        std::count_if(records.begin(), records.end(), is_failed_record));
}

}  // namespace tessel::services
