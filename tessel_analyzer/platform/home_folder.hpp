#pragma once

#include <filesystem>

namespace tessel::platform {

// The user's home folder: %USERPROFILE% on Windows, $HOME elsewhere (the password
// database when $HOME is unset).
std::filesystem::path home_folder();

// The program's settings folder ".tessel_analyzer" in the home folder. Not created here.
std::filesystem::path settings_folder();

}  // namespace tessel::platform
