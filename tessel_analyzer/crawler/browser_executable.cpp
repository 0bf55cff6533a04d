#include "tessel_analyzer/crawler/browser_executable.hpp"

#include <array>
#include <cstdlib>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tessel::crawler::detail {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

std::optional<fs::path> existing_file(std::wstring text) {
    // An App Paths value may stand in quotes.
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') {
        text = text.substr(1, text.size() - 2);
    }
    fs::path path(text);
    std::error_code error;
    if (!text.empty() && fs::is_regular_file(path, error)) {
        return path;
    }
    return std::nullopt;
}

// The App Paths entry that an installer writes: per user first, then per machine, in the
// 64-bit and the 32-bit view of the registry (a 32-bit Chrome registers in the latter).
std::optional<fs::path> registered_app_path(const wchar_t* executable_name) {
    const std::wstring key_name =
        std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") +
        executable_name;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, key_name.c_str(), 0, KEY_QUERY_VALUE | view, &key) !=
                ERROR_SUCCESS) {
                continue;
            }
            // RRF_RT_REG_SZ also takes a REG_EXPAND_SZ value, expanded (asking for that type
            // by name is refused unless the expansion is turned off).
            wchar_t value[MAX_PATH * 2];
            DWORD size = sizeof value;
            const LSTATUS read =
                RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value, &size);
            RegCloseKey(key);
            if (read == ERROR_SUCCESS) {
                if (auto path = existing_file(value)) {
                    return path;
                }
            }
        }
    }
    return std::nullopt;
}

// The standard install folders: per machine (64-bit and 32-bit program folders) and per user.
std::optional<fs::path> installed_under_usual_folders(const wchar_t* relative_path) {
    for (const wchar_t* variable :
         {L"PROGRAMFILES", L"ProgramW6432", L"PROGRAMFILES(X86)", L"LOCALAPPDATA"}) {
        const wchar_t* folder = _wgetenv(variable);
        if (!folder || !*folder) {
            continue;
        }
        fs::path path = fs::path(folder) / relative_path;
        std::error_code error;
        if (fs::is_regular_file(path, error)) {
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> find_browser_executable() {
    struct Candidate {
        const wchar_t* executable_name;
        const wchar_t* install_path;
    };
    constexpr std::array candidates = {
        Candidate{L"chrome.exe", L"Google\\Chrome\\Application\\chrome.exe"},
        Candidate{L"msedge.exe", L"Microsoft\\Edge\\Application\\msedge.exe"},
    };
    for (const Candidate& candidate : candidates) {
        if (auto path = registered_app_path(candidate.executable_name)) {
            return path;
        }
        if (auto path = installed_under_usual_folders(candidate.install_path)) {
            return path;
        }
    }
    return std::nullopt;
}

#else

std::optional<fs::path> find_browser_executable() {
    const char* search_path = std::getenv("PATH");
    if (!search_path) {
        return std::nullopt;
    }
    const std::string folders = search_path;
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        std::size_t start = 0;
        while (start <= folders.size()) {
            const std::size_t end = std::min(folders.find(':', start), folders.size());
            const std::string folder = folders.substr(start, end - start);
            const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
            std::error_code error;
            if (fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
            start = end + 1;
        }
    }
    return std::nullopt;
}

#endif

}  // namespace tessel::crawler::detail
