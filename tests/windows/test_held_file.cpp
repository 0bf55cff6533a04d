// Replacing a file that another program holds open, as Excel holds a workbook it shows or a
// virus scanner a file it reads: the replacement waits for a moment, then fails with an
// error that names the file, leaving the old content and no temporary file behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stop_token>
#include <string>
#include <thread>

#include "tessel_analyzer/platform/atomic_replace.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

namespace fs = std::filesystem;
using tessel::platform::replace_file_atomically;

namespace {

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Opens the file the way Excel does: reading and writing, sharing nothing.
HANDLE hold(const fs::path& file) {
    return CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens the file for reading, as a virus scanner or the indexer does with a file just written.
HANDLE read_as_scanner(const fs::path& file, DWORD sharing) {
    return CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

class HeldFile : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  fs::path(L"占用 测试-" + std::to_wstring(std::random_device{}()));
        fs::create_directories(folder_);
        target_ = folder_ / fs::path(L"结果 表.xlsx");
        write_text(target_, "old");
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::size_t files_in_folder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    fs::path folder_;
    fs::path target_;
};

}  // namespace

TEST_F(HeldFile, AHoldOfAMomentIsWaitedOut) {
    HANDLE held = hold(target_);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        CloseHandle(held);
    });
    replace_file_atomically(target_,
                            [](const fs::path& temporary) { write_text(temporary, "new"); });
    release.join();
    EXPECT_EQ(read_all(target_), "new");
    EXPECT_EQ(files_in_folder(), 1u);
}

TEST_F(HeldFile, AHoldThatLastsFailsNamingTheFile) {
    HANDLE held = hold(target_);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto started = std::chrono::steady_clock::now();
    try {
        replace_file_atomically(target_,
                                [](const fs::path& temporary) { write_text(temporary, "new"); });
        CloseHandle(held);
        FAIL() << "the replacement of a held file succeeded";
    } catch (const fs::filesystem_error& error) {
        CloseHandle(held);
        const std::string text = error.what();
        EXPECT_NE(text.find("占用"), std::string::npos) << text;
        EXPECT_EQ(error.path1(), target_);
        EXPECT_NE(text.find(tessel::platform::utf8_from_path(target_)), std::string::npos) << text;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, tessel::platform::kHeldFileWait);
    EXPECT_EQ(read_all(target_), "old");
    EXPECT_EQ(files_in_folder(), 1u);
}

// A stop (the run's Ctrl-C or 停止查询) gives the wait for a held file up at once: the write
// fails as for a hold that lasts, the old file kept.
TEST_F(HeldFile, AStopGivesTheWaitForAHeldFileUp) {
    HANDLE held = hold(target_);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::stop_source stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(replace_file_atomically(
                     target_, [](const fs::path& temporary) { write_text(temporary, "new"); },
                     tessel::Wait(stop.get_token())),
                 fs::filesystem_error);
    const auto waited = std::chrono::steady_clock::now() - started;
    stopper.join();
    CloseHandle(held);
    EXPECT_LT(waited, tessel::platform::kHeldFileWait);
    EXPECT_EQ(read_all(target_), "old");
    EXPECT_EQ(files_in_folder(), 1u);
}

// The new file, just written, is read by another program before it is flushed and renamed:
// a scanner that lets others read, write and delete, for as long as it likes, or one that
// lets others only read, for a moment. The write waits for the second and succeeds.
struct ScannerCase {
    const char* name;
    DWORD sharing;
    std::chrono::milliseconds held_for;  // zero: until the replacement has ended
};

TEST_F(HeldFile, TheNewFileReadByAScannerIsWrittenAll) {
    const ScannerCase cases[] = {
        {"sharing everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         std::chrono::milliseconds(0)},
        {"sharing reading only", FILE_SHARE_READ, std::chrono::milliseconds(800)},
    };
    for (const ScannerCase& c : cases) {
        write_text(target_, "old");
        HANDLE scanner = INVALID_HANDLE_VALUE;
        std::thread release;
        std::string failure;
        try {
            replace_file_atomically(target_, [&](const fs::path& temporary) {
                write_text(temporary, "new");
                scanner = read_as_scanner(temporary, c.sharing);
                if (scanner != INVALID_HANDLE_VALUE && c.held_for.count() > 0) {
                    release = std::thread([scanner, &c] {
                        std::this_thread::sleep_for(c.held_for);
                        CloseHandle(scanner);
                    });
                }
            });
        } catch (const fs::filesystem_error& error) {
            failure = error.what();
        }
        if (release.joinable()) {
            release.join();
        } else if (scanner != INVALID_HANDLE_VALUE) {
            CloseHandle(scanner);
        }
        ASSERT_NE(scanner, INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(failure, "") << c.name;
        EXPECT_EQ(read_all(target_), "new") << c.name;
        EXPECT_EQ(files_in_folder(), 1u) << c.name;
    }
}
