#pragma once

#include <filesystem>
#include <string>

namespace tessel::platform {

// Paths travel through the program as UTF-8 text; these convert at the file-system edge,
// so that Chinese folder names survive on Windows as well.
inline std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace tessel::platform
