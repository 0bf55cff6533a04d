#pragma once

#include <cstdint>
#include <filesystem>

namespace tessel::platform {

// The name of a temporary file that a replacement of target writes beside it:
// "." + target's file name + "." + number + ".tmp", in target's folder.
std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::uint64_t number);

// Whether candidate (a path or a bare file name) bears a name that temporary_path_for gives
// for target, whatever the number.
bool is_temporary_of(const std::filesystem::path& candidate, const std::filesystem::path& target);

}  // namespace tessel::platform
