#pragma once

#include <cstddef>
#include <string>

namespace tessel::services {

// The first `count` characters (code points) of a UTF-8 text, or the whole text.
inline std::string utf8_prefix(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return text.substr(0, end);
}

}  // namespace tessel::services
