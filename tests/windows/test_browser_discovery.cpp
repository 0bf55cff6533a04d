// Which browser the program starts on Windows: Chrome before Edge, each from its App Paths
// registry entry (per user, then per machine) and then from the standard install folders.
// The test gives the process its own install folders through the environment and writes
// per-user App Paths entries, which it removes again.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tessel_analyzer/crawler/browser_executable.hpp"

namespace fs = std::filesystem;
using tessel::crawler::detail::find_browser_executable;

namespace {

// Checks the path that find_browser_executable returns for made-up installations; no browser is
// started. The fixture points four environment variables at folders under a fresh temporary root
// and clears the per-user entries for both executables before and after a test. A test then places
// files with install, or writes an entry with register_app_path, and compares the path found with
// the one it placed.
const wchar_t* const kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

class BrowserDiscovery : public testing::Test {
  protected:
    void SetUp() override {
        // The name holds Chinese characters and a space, so the paths found under it cover both;
        // the random number keeps runs apart.
        root_ = fs::temp_directory_path() /
                fs::path(L"浏览器 查找-" + std::to_wstring(std::random_device{}()));
        for (const wchar_t* variable :
             {L"PROGRAMFILES", L"ProgramW6432", L"PROGRAMFILES(X86)", L"LOCALAPPDATA"}) {
            // The variable's name is also the folder's name, which lets install find the folder
            // without reading the environment.
            const fs::path folder = root_ / variable;
            fs::create_directories(folder);
            _wputenv_s(variable, folder.c_str());
        }
        remove_app_paths();
    }

    void TearDown() override {
        remove_app_paths();
        fs::remove_all(root_);
    }

    // The file holds just two bytes, enough for a search that never runs it. The temporary stream
    // closes at the end of its statement, so the file is complete on return.
    fs::path install(const wchar_t* variable, const wchar_t* relative) {
        const fs::path file = root_ / variable / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "MZ";
        return file;
    }

    // The null value name writes the key's default value, and the key is created if missing. The
    // size is in bytes and includes the closing null: a path of 10 characters gives 11 * 2 = 22.
    static void register_app_path(const wchar_t* executable, const std::wstring& value) {
        const std::wstring key = std::wstring(kAppPaths) + executable;
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, value.c_str(),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    // The results are ignored because a missing key, the usual case, is reported as an error.
    static void remove_app_paths() {
        for (const wchar_t* executable : {L"chrome.exe", L"msedge.exe"}) {
            RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kAppPaths) + executable).c_str());
        }
    }

    fs::path root_;
};

}  // namespace

TEST_F(BrowserDiscovery, NothingInstalledFindsNothing) {
    EXPECT_FALSE(find_browser_executable().has_value());
}

TEST_F(BrowserDiscovery, FindsEachStandardInstallFolder) {
    struct Case {
        const wchar_t* variable;
        const wchar_t* relative;
    };
    const std::vector<Case> cases = {
        {L"LOCALAPPDATA", L"Google\\Chrome\\Application\\chrome.exe"},
        {L"PROGRAMFILES", L"Google\\Chrome\\Application\\chrome.exe"},
        {L"PROGRAMFILES(X86)", L"Google\\Chrome\\Application\\chrome.exe"},
        {L"PROGRAMFILES(X86)", L"Microsoft\\Edge\\Application\\msedge.exe"},
        {L"ProgramW6432", L"Microsoft\\Edge\\Application\\msedge.exe"},
        {L"LOCALAPPDATA", L"Microsoft\\Edge\\Application\\msedge.exe"},
    };
    for (const Case& c : cases) {
        const fs::path installed = install(c.variable, c.relative);
        const auto found = find_browser_executable();
        ASSERT_TRUE(found.has_value()) << installed.string();
        EXPECT_EQ(*found, installed);
        // Each case must be found alone; a Chrome left here would be preferred to the Edge cases
        // that follow. The empty folders stay.
        fs::remove(installed);
    }
}

TEST_F(BrowserDiscovery, PrefersChromeToEdge) {
    install(L"PROGRAMFILES(X86)", L"Microsoft\\Edge\\Application\\msedge.exe");
    const fs::path chrome = install(L"LOCALAPPDATA", L"Google\\Chrome\\Application\\chrome.exe");
    EXPECT_EQ(find_browser_executable(), chrome);
}

TEST_F(BrowserDiscovery, TheRegisteredPathComesFirstAndMayStandInQuotes) {
    install(L"PROGRAMFILES", L"Google\\Chrome\\Application\\chrome.exe");
    // Lies outside the standard layout, so only the registry entry can lead to it, while the
    // Chrome installed above would be found if the entry were ignored.
    const fs::path elsewhere = install(L"LOCALAPPDATA", L"别处 的 浏览器\\chrome.exe");
    register_app_path(L"chrome.exe", L"\"" + elsewhere.wstring() + L"\"");
    EXPECT_EQ(find_browser_executable(), elsewhere);
}

TEST_F(BrowserDiscovery, ARegisteredPathThatIsGoneIsPassedOver) {
    // This file is never created, so the search has to go on past Chrome's entry and reach Edge.
    register_app_path(L"chrome.exe", (root_ / L"gone\\chrome.exe").wstring());
    const fs::path edge =
        install(L"PROGRAMFILES(X86)", L"Microsoft\\Edge\\Application\\msedge.exe");
    EXPECT_EQ(find_browser_executable(), edge);
}
