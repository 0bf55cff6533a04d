#include "tessel_analyzer/data/biff_records.hpp"

#include "tessel_analyzer/data/sheet_format_error.hpp"

namespace tessel::data {

void xls_damaged(const std::string& what) {
    throw SheetFormatError("xls 文件已损坏（" + what + "）");
}

std::uint16_t biff_u16(std::string_view bytes, std::size_t at) {
    if (at + 2 > bytes.size()) {
        xls_damaged("数据不完整");
    }
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t biff_u32(std::string_view bytes, std::size_t at) {
    if (at + 4 > bytes.size()) {
        xls_damaged("数据不完整");
    }
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::vector<BiffRecord> biff_records(std::string_view stream) {
    std::vector<BiffRecord> records;
    std::size_t at = 0;
    while (at + 4 <= stream.size()) {
        const std::size_t length = biff_u16(stream, at + 2);
        if (at + 4 + length > stream.size()) {
            xls_damaged("记录长度超出工作簿数据流");
        }
        records.push_back({at, biff_u16(stream, at), stream.substr(at + 4, length)});
        at += 4 + length;
    }
    return records;
}

}  // namespace tessel::data
