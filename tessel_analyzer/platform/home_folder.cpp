/*
 * Finds the home folder through a chain of fallbacks that ends at the current folder, and derives
 * the settings path from it.
 */
#include "tessel_analyzer/platform/home_folder.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace tessel::platform {

std::filesystem::path home_folder() {
#ifdef _WIN32
    // A variable that is set but empty counts as unset.
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) {
        return std::filesystem::path(profile);
    }
    return std::filesystem::current_path();
#else
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home);
    }
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        // The path copies the text, which getpwuid keeps in storage that later calls may
        // overwrite.
        return std::filesystem::path(entry->pw_dir);
    }
    return std::filesystem::current_path();
#endif
}

std::filesystem::path settings_folder() {
    return home_folder() / ".tessel_analyzer";
}

}  // namespace tessel::platform
