#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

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

// The one wait for the person to log in, at a batch's start as in the middle of its job: asks
// `login_back` (a short look at the tab that shows the login page) every LOGIN_LOOK_INTERVAL
// until it says the login is back (true), or until `woken` holds (false): in a batch, another
// tab saw the login back or the batch is ending. Between two looks it sleeps on `changed` with
// `lock` held, which guards what `woken` reads; each look is made with the lock released. The
// error of a query page never reached once the time of `wait` has run out and a last look did
// not find the login; InterruptedError as soon as its stop is asked for.
bool wait_for_login_back(const Wait& wait, std::unique_lock<std::mutex>& lock,
                         std::condition_variable_any& changed, const std::function<bool()>& woken,
                         const std::function<bool()>& login_back);

// The tab shows the portal's login page (a short look, as for any element usually absent).
bool shows_login_page(const crawler::Tab& page, const Timings& timings, const Wait& wait);

// The tab that showed the login page shows the portal again: its menu, and no login page.
bool shows_portal_again(const crawler::Tab& page, const Timings& timings, const Wait& wait);

}  // namespace tessel::services
