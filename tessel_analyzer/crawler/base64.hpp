#pragma once

#include <string>

namespace tessel::crawler::detail {

// Decodes standard Base64 (with or without padding); characters outside the alphabet end it.
std::string decode_base64(const std::string& encoded);

}  // namespace tessel::crawler::detail
