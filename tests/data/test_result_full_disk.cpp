#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <cstdio>

#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"
#include "tessel_analyzer/errors.hpp"
#include "test_result_generations.hpp"
#include "test_result_support.hpp"

namespace tessel::data {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

constexpr int kOldRows = 10;
constexpr int kNewRows = 2000;

// What a write leaves behind: either the whole new workbook, or an error naming the file and
// the old workbook exactly as it was; never a temporary file beside it.
struct WriteCheck {
    explicit WriteCheck(fs::path workbook) : target(std::move(workbook)) {}

    fs::path target;
    std::string old_content;
    std::vector<std::string> listing;
    int written = 0;
    int failed = 0;

    void after_success() {
        ++written;
        EXPECT_EQ(read_first_sheet(target.string()).size(), kNewRows + 1U);
        EXPECT_EQ(test::folder_listing(target.parent_path()), listing);
    }
    void after_failure(const std::string& message) {
        ++failed;
        EXPECT_NE(message.find(target.string()), std::string::npos) << message;
        EXPECT_EQ(test::read_file(target), old_content);
        EXPECT_EQ(test::folder_listing(target.parent_path()), listing);
    }
};

// A tmpfs of its own, unmounted again at the end; none where mounting is not permitted.
class SmallDisk {
  public:
    SmallDisk(const fs::path& at, std::size_t bytes) : path_(at) {
        fs::create_directory(at);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ =
            ::mount("tessel-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(path_.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

    // Takes up all free space but `leave` bytes with the file `filler`.
    void fill(const fs::path& filler, std::size_t leave) const {
        struct statvfs status {};
        ASSERT_EQ(::statvfs(path_.c_str(), &status), 0);
        const std::size_t free = status.f_bavail * status.f_frsize;
        const std::size_t size = free > leave ? free - leave : 0;
        test::write_file(filler, std::string(size, '\0'));
    }

  private:
    fs::path path_;
    bool mounted_ = false;
};

constexpr std::size_t KiB = 1024;

// A real full disk: every amount of free space from none to plenty, on a small tmpfs.
TEST(ResultWorkbookFullDisk, NearlyFullDiskGivesTheWholeWorkbookOrAnError) {
    TempFolder folder;
    const SmallDisk disk(folder / "disk", 8 * 1024 * KiB);
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here; the injected failures of "
                        "InjectedWriteFailures cover the same stages";
    }
    const fs::path filler = folder / "disk" / "filler";
    WriteCheck check(folder / "disk" / "result.xlsx");
    for (const std::size_t leave : {std::size_t{0}, 4 * KiB, 16 * KiB, 64 * KiB, 128 * KiB,
                                    256 * KiB, 512 * KiB, 1024 * KiB, 2048 * KiB, 4096 * KiB}) {
        SCOPED_TRACE("free bytes left: " + std::to_string(leave));
        fs::remove(filler);
        save_person_info(check.target.string(), test::filled_records(kOldRows));
        check.old_content = test::read_file(check.target);
        disk.fill(filler, leave);
        check.listing = test::folder_listing(check.target.parent_path());
        try {
            save_person_info(check.target.string(), test::filled_records(kNewRows));
            check.after_success();
        } catch (const WorkbookWriteError& error) {
            check.after_failure(error.what());
        }
    }
    EXPECT_GT(check.failed, 0);
    EXPECT_GT(check.written, 0);
}

// The same stages where no tmpfs can be had: a child process whose files may grow only to a
// limit fails its writes there as on a full disk, once while libxlsxwriter writes its scratch
// files, once while it writes the package, once at the very end.
TEST(ResultWorkbookFullDisk, InjectedWriteFailures) {
    TempFolder folder;
    WriteCheck check(folder / "result.xlsx");
    const std::string tool = std::string(TESSEL_DATA_TOOL_DIR) + "/data_tool_limited_write";
    for (const std::size_t limit : {1 * KiB, 16 * KiB, 64 * KiB, 128 * KiB, 256 * KiB, 512 * KiB,
                                    1024 * KiB, 4096 * KiB, std::size_t{0}}) {
        SCOPED_TRACE("file size limit: " + std::to_string(limit));
        save_person_info(check.target.string(), test::filled_records(kOldRows));
        check.old_content = test::read_file(check.target);
        check.listing = test::folder_listing(folder.path());
        const std::string command = tool + " '" + check.target.string() + "' " +
                                    std::to_string(kNewRows) + " " + std::to_string(limit) +
                                    " 2>&1";
        FILE* child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string output;
        char buffer[4096];
        while (const std::size_t got = fread(buffer, 1, sizeof buffer, child)) {
            output.append(buffer, got);
        }
        const int status = pclose(child);
        ASSERT_TRUE(WIFEXITED(status)) << output;
        if (WEXITSTATUS(status) == 0) {
            check.after_success();
        } else {
            ASSERT_EQ(WEXITSTATUS(status), 1) << output;
            check.after_failure(output);
        }
    }
    EXPECT_GT(check.failed, 0);
    EXPECT_GT(check.written, 0);
}

}  // namespace
}  // namespace tessel::data
