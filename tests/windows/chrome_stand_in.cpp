// A stand-in for chrome.exe in the window's browser-discovery test: it writes the command line
// it was started with into command-line.txt beside itself, in UTF-8, the whole line first and
// then each argument as CommandLineToArgvW splits it, one a line, and exits without opening a
// port.
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <string>

namespace {

std::string utf8_from_wide(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

std::wstring own_folder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool write_file(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool whole =
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
        written == content.size();
    return CloseHandle(file) && whole;
}

}  // namespace

int wmain() {
    const wchar_t* command_line = GetCommandLineW();
    std::string record = utf8_from_wide(command_line) + "\n";
    int count = 0;
    if (wchar_t** arguments = CommandLineToArgvW(command_line, &count)) {
        for (int index = 0; index < count; ++index) {
            record += utf8_from_wide(arguments[index]) + "\n";
        }
        LocalFree(arguments);
    }
    // Written aside and renamed, so that a reader never sees half of it.
    const std::wstring folder = own_folder();
    const std::wstring partial = folder + L"command-line.partial";
    if (!write_file(partial, record) ||
        !MoveFileExW(partial.c_str(), (folder + L"command-line.txt").c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
        return 1;
    }
    return 0;
}
