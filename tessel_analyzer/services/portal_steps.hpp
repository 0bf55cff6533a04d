#pragma once

#include <optional>
#include <string>

#include "tessel_analyzer/crawler/element.hpp"
#include "tessel_analyzer/crawler/tab.hpp"
#include "tessel_analyzer/services/batch_options.hpp"

namespace tessel::services {

// True when the tab shows the portal's login page; then also fills in the login mobile
// number, when one is given and the field is there.
bool check_login_page(const crawler::Tab& page, const std::optional<std::string>& login_mobile,
                      const Timings& timings, const Wait& wait);

// Opens a query page through the side menu: the menu toggle, the group "个人信息查询服务",
// the entry `entry_text`, then waits for the ID field; true once it showed. Elements that are
// not there are passed over; the callers look for what they need afterwards.
bool open_query_page_from_menu(const crawler::Tab& page, const std::string& entry_text,
                               const Timings& timings, const Wait& wait);

// The portal's query container: the second "app-main" element of the tab. Throws the
// batch-ending error "未找到 app-main 容器，无法继续查询" when there are fewer than two.
crawler::Element query_container(const crawler::Tab& page, const Timings& timings,
                                 const Wait& wait);

}  // namespace tessel::services
