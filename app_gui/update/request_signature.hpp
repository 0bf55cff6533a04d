#pragma once

#include <string>
#include <string_view>

namespace tessel::gui {

// The "sign" field of a version check: the padded URL-safe Base64 text of the HMAC-SHA-256 of
// "machine_code|version|ts" (UTF-8), keyed with the ASCII bytes of the padded URL-safe Base64
// text of salt followed by machine_code. Always 44 characters.
std::string version_check_signature(std::string_view machine_code, std::string_view version,
                                    std::string_view ts, std::string_view salt);

}  // namespace tessel::gui
