#pragma once

#include <chrono>

#include "tessel_analyzer/crawler/tab.hpp"
#include "tessel_analyzer/services/batch_options.hpp"
#include "tessel_analyzer/wait.hpp"

namespace tessel::services {

// How a batch waits for the person to log in again (BatchOptions::wait_for_login).

// How often a waiting batch looks whether the login is back: short looks at the tab that shows
// the login page, which neither reload it nor touch its fields.
inline constexpr auto LOGIN_LOOK_INTERVAL = std::chrono::seconds(2);

inline constexpr const char* LOGIN_FIRST = "请先前往浏览器登录平台";
inline constexpr const char* QUERYING = "正在查询，请稍候...";

// The text of the error that ends a batch whose query page never showed: nobody logged in.
inline constexpr const char* QUERY_PAGE_NOT_REACHED = "未找到 app-main 容器，无法继续查询";

inline bool waits_for_login(const BatchOptions& options) {
    return options.wait_for_login > Wait::Duration::zero();
}

// The tab shows the portal's login page (a short look, as for any element usually absent).
bool shows_login_page(const crawler::Tab& page, const Timings& timings, const Wait& wait);

// The tab that showed the login page shows the portal again: its menu, and no login page.
bool shows_portal_again(const crawler::Tab& page, const Timings& timings, const Wait& wait);

}  // namespace tessel::services
