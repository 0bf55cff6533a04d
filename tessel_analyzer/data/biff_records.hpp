#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::data {

// One record of an .xls workbook stream: where its header starts in the stream, its type and
// its body, a view into the stream.
struct BiffRecord {
    std::size_t offset;
    std::uint16_t type;
    std::string_view body;
};

// Record types the readers look at.
namespace biff {
inline constexpr std::uint16_t FORMULA = 0x0006;
inline constexpr std::uint16_t END_OF_FILE = 0x000A;
inline constexpr std::uint16_t DATE_MODE = 0x0022;
inline constexpr std::uint16_t FILE_PASSWORD = 0x002F;
inline constexpr std::uint16_t CONTINUE = 0x003C;
inline constexpr std::uint16_t SHEET = 0x0085;
inline constexpr std::uint16_t EXTENDED_FORMAT = 0x00E0;
inline constexpr std::uint16_t SHARED_STRINGS = 0x00FC;
inline constexpr std::uint16_t STRING = 0x0207;
inline constexpr std::uint16_t BEGIN_OF_FILE = 0x0809;
inline constexpr std::uint16_t FORMAT = 0x041E;
}  // namespace biff

// Throws SheetFormatError saying that the .xls file is damaged, and how.
[[noreturn]] void xls_damaged(const std::string& what);

// Little-endian integers of a record; reading past its end is damage.
std::uint16_t biff_u16(std::string_view bytes, std::size_t at);
std::uint32_t biff_u32(std::string_view bytes, std::size_t at);

// The records of a workbook stream in order. Throws SheetFormatError for a record that runs
// past the stream's end.
std::vector<BiffRecord> biff_records(std::string_view stream);

}  // namespace tessel::data
