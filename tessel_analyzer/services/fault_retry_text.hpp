#pragma once

#include <string>

namespace tessel::services {

// The line that says a page fault is met again and tried again: the how-manyth fault in a row
// it is, when the retry comes, and what the page lacked or how it failed (`cause`, may be
// empty). `retry` is how the retry comes, as "10 秒后自动重试" or "正在重新打开页面重试".
inline std::string fault_retry_text(int fault_in_a_row, const std::string& retry,
                                    const std::string& cause) {
    std::string text = "页面异常（第 " + std::to_string(fault_in_a_row) + " 次），" + retry;
    if (!cause.empty()) {
        text += "：" + cause;
    }
    return text;
}

}  // namespace tessel::services
