#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tessel::crawler {

// How long fetch_json waits for an answer in all.
inline constexpr long FETCH_JSON_TIMEOUT_SECONDS = 30;

// GETs `url` without any proxy and gives the parsed JSON body. A status other than 200 writes
// "请求失败，状态码: {status}" as a line on standard output and gives nothing. A network
// failure (time-out included) or a body that is not JSON throws FetchError naming the address.
std::optional<nlohmann::json> fetch_json(const std::string& url);

}  // namespace tessel::crawler
