/*
 * Opens a workbook by path, picks its format from the leading bytes and hands the path to the
 * matching reader. Both public functions share one path: existence is checked first, then the
 * signature, then the xlsx or xls reader runs. Below the entry point a problem travels as
 * SheetFormatError, and read_first_sheet_cells alone adds the path and rethrows it as
 * WorkbookReadError.
 */
#include "tessel_analyzer/data/sheet_reader.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <new>
#include <string_view>

#include "tessel_analyzer/data/sheet_format_error.hpp"
#include "tessel_analyzer/data/xls_reader.hpp"
#include "tessel_analyzer/data/xlsx_reader.hpp"
#include "tessel_analyzer/errors.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

namespace tessel::data {
namespace {

enum class WorkbookFormat { xlsx, xls };

constexpr std::string_view kZipSignature("PK\x03\x04", 4);
constexpr std::string_view kEmptyZipSignature("PK\x05\x06", 4);
constexpr std::string_view kCompoundFileSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// The format by the file's first bytes: a renamed file is read by what it holds.
WorkbookFormat detect_format(const std::filesystem::path& file) {
    if (std::filesystem::is_directory(file)) {
        throw SheetFormatError("这是一个文件夹，不是工作簿文件");
    }
    std::ifstream stream(file, std::ios::binary);
    std::array<char, 8> head{};
    stream.read(head.data(), head.size());
    // A file shorter than eight bytes sets eof and fail together, so a failed stream alone is no
    // error here.
    if (stream.bad() || (!stream && stream.gcount() == 0 && !stream.eof())) {
        throw SheetFormatError("无法读取文件");
    }
    // The view covers just the bytes that were read, so an empty file is told apart from one
    // holding zeros.
    const std::string_view bytes(head.data(), static_cast<std::size_t>(stream.gcount()));
    if (bytes.empty()) {
        throw SheetFormatError("文件是空的");
    }
    if (bytes.starts_with(kZipSignature) || bytes.starts_with(kEmptyZipSignature)) {
        return WorkbookFormat::xlsx;
    }
    if (bytes.starts_with(kCompoundFileSignature)) {
        return WorkbookFormat::xls;
    }
    throw SheetFormatError("文件不是 Excel 工作簿（xlsx 或 xls）");
}

}  // namespace

SheetCells read_first_sheet_cells(const std::string& path) {
    const std::filesystem::path file = platform::path_from_utf8(path);
    std::error_code error;
    // With the error_code overload a lookup that fails gives false instead of throwing, and is
    // reported as a missing file.
    if (!std::filesystem::exists(file, error)) {
        throw FileNotFoundError("未找到输入文件: " + path);
    }
    try {
        switch (detect_format(file)) {
            case WorkbookFormat::xlsx:
                return read_xlsx_first_sheet(path);
            case WorkbookFormat::xls:
                return read_xls_first_sheet(path);
        }
        throw SheetFormatError("文件不是 Excel 工作簿（xlsx 或 xls）");
    } catch (const SheetFormatError& failure) {
        throw WorkbookReadError("无法读取工作簿 " + path + "：" + failure.what());
    } catch (const std::bad_alloc&) {
        throw WorkbookReadError("无法读取工作簿 " + path + "：内存不足，文件过大");
    }
}

std::vector<SheetRow> read_first_sheet(const std::string& path) {
    return read_first_sheet_cells(path).rows;
}

}  // namespace tessel::data
