/*
 * Opens a zip file read-only through libzip and streams its entries to a sink in pieces. Failures
 * to open, find or unpack become SheetFormatError. The size limit is checked twice, on the size
 * the archive declares and on the bytes actually unpacked.
 */
#include "tessel_analyzer/data/zip_archive.hpp"

#include <zip.h>

#include <array>
#include <memory>

#include "tessel_analyzer/data/sheet_format_error.hpp"

namespace tessel::data {
namespace {

std::string open_failure_reason(int code) {
    switch (code) {
        case ZIP_ER_NOZIP:
            return "文件不是有效的 xlsx 工作簿（不是 ZIP 格式）";
        case ZIP_ER_INCONS:
            return "文件已损坏或不完整（ZIP 结构不一致）";
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return "无法读取文件";
        case ZIP_ER_MEMORY:
            return "内存不足";
        default:
            return "文件已损坏或不是有效的 xlsx 工作簿";
    }
}

[[noreturn]] void throw_part_too_large(const std::string& name) {
    // Shifting right by 20 turns bytes into units of 1,048,576.
    throw SheetFormatError("文件过大：部件 " + name + " 解压后超过 " +
                           std::to_string(MAX_PART_BYTES >> 20) + " MB");
}

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

ZipArchive::ZipArchive(const std::string& path) {
    int error_code = 0;
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &error_code);
    if (archive_ == nullptr) {
        throw SheetFormatError(open_failure_reason(error_code));
    }
}

ZipArchive::~ZipArchive() {
    // Closes the archive without writing anything back. A constructor that threw never gets here,
    // so archive_ is not null.
    zip_discard(archive_);
}

bool ZipArchive::contains(const std::string& name) const {
    return zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

void ZipArchive::read_entry(const std::string& name,
                            const std::function<void(std::string_view)>& sink) const {
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) {
        throw SheetFormatError("缺少部件 " + name);
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A stat that fails or lacks a size is no error here; the loop below still enforces the limit.
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > MAX_PART_BYTES) {
        throw_part_too_large(name);
    }
    // Owned by a unique_ptr so the entry is closed even when the sink throws.
    const std::unique_ptr<zip_file_t, ZipFileCloser> file(
        zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        throw SheetFormatError("无法解压部件 " + name + "（" + zip_strerror(archive_) + "）");
    }
    std::array<char, 1 << 16> buffer{};
    // The size in the directory may be wrong; what counts is what comes out.
    zip_uint64_t unpacked = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            throw SheetFormatError("部件 " + name + " 的压缩数据已损坏（" +
                                   zip_file_strerror(file.get()) + "）");
        }
        if (count == 0) {
            return;
        }
        unpacked += static_cast<zip_uint64_t>(count);
        // Checked before the sink is called, so it never receives more than MAX_PART_BYTES in
        // total.
        if (unpacked > MAX_PART_BYTES) {
            throw_part_too_large(name);
        }
        // The view is valid only during the call, as the next read overwrites the buffer.
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
}

}  // namespace tessel::data
