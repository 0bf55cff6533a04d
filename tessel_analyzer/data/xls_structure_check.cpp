#include "tessel_analyzer/data/xls_structure_check.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "tessel_analyzer/data/sheet_format_error.hpp"

namespace tessel::data {
namespace {

// The shortest length each record that FreeXL reads may have, in the smaller of the BIFF5
// and BIFF8 layouts.
std::size_t shortest_record(std::uint16_t type) {
    switch (type) {
        case 0x0809:  // BOF
            return 4;
        case 0x0200:  // DIMENSIONS
            return 10;
        case 0x00FD:  // LABELSST
        case 0x027E:  // RK
            return 10;
        case 0x0203:  // NUMBER
            return 14;
        case 0x00BD:  // MULRK
            return 12;
        case 0x0205:  // BOOLERR
        case 0x0204:  // LABEL
        case 0x00D6:  // RSTRING
        case 0x00FC:  // SST
            return 8;
        case 0x0006:  // FORMULA
            return 20;
        case 0x0085:  // BOUNDSHEET
            return 7;
        case 0x041E:  // FORMAT
            return 3;
        case 0x00E0:  // XF
            return 16;
        case 0x0201:  // BLANK
        case 0x00BE:  // MULBLANK
            return 6;
        case 0x0042:  // CODEPAGE
        case 0x0022:  // DATEMODE
        case 0x0207:  // STRING
            return 2;
        // Other record types have no minimum here, so an empty body is accepted.
        default:
            return 0;
    }
}

// Whether a BIFF8 string of count characters, whose option flags are at flags_at, fits in
// the record.
bool string_fits(std::string_view record, std::size_t count, std::size_t flags_at) {
    // The caller must make sure that flags_at lies inside the record, since this index is
    // unchecked. The lowest flag bit selects two-byte characters: 5 of them with flags at 8 need 8
    // + 1 + 10 = 19 bytes.
    const std::size_t width = (static_cast<unsigned char>(record[flags_at]) & 1) != 0 ? 2 : 1;
    return flags_at + 1 + count * width <= record.size();
}

// The record checks that need the BIFF8 layout (Excel 97 and later).
void check_biff8_record(std::uint16_t type, std::string_view record) {
    const bool fits = [&] {
        switch (type) {
            case 0x0200:  // DIMENSIONS: rows and columns within Excel 97's grid
                return record.size() >= 14 && biff_u32(record, 4) <= 65536 &&
                       biff_u16(record, 10) <= 256 && biff_u32(record, 0) <= biff_u32(record, 4) &&
                       biff_u16(record, 8) <= biff_u16(record, 10);
            case 0x0204:  // LABEL
                return record.size() >= 9 && string_fits(record, biff_u16(record, 6), 8);
            case 0x0085:  // BOUNDSHEET
                return record.size() >= 8 &&
                       string_fits(record, static_cast<unsigned char>(record[6]), 7);
            case 0x041E:  // FORMAT
                return record.size() >= 5 && string_fits(record, biff_u16(record, 2), 4);
            case 0x00BD:  // MULRK: one 6-byte value per column
                return (record.size() - 6) % 6 == 0 &&
                       biff_u16(record, record.size() - 2) >= biff_u16(record, 2) &&
                       static_cast<std::size_t>(biff_u16(record, record.size() - 2) -
                                                biff_u16(record, 2) + 1) == (record.size() - 6) / 6;
            default:
                return true;
        }
    }();
    if (!fits) {
        xls_damaged("记录内容与长度不符");
    }
}

// Walks the strings of a BIFF8 shared-string table, whose bytes continue in the CONTINUE
// records after it (each continued run of characters starts with a fresh option byte).
class SharedStringTableCheck {
  public:
    // Needs at least one segment, because reading starts in the first without testing for it.
    explicit SharedStringTableCheck(std::vector<std::string_view> segments)
        : segments_(std::move(segments)) {}

    void check(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::size_t characters = take_u16();
            const unsigned char flags = take_byte();
            std::size_t wide = flags & 1;
            const std::size_t runs = (flags & 8) != 0 ? take_u16() : 0;
            const std::size_t extension = (flags & 4) != 0 ? take_u32() : 0;
            while (characters > 0) {
                if (offset_ == segments_[segment_].size()) {
                    next_segment();
                    wide = take_byte() & 1;
                }
                const std::size_t fit = (segments_[segment_].size() - offset_) >> wide;
                if (fit == 0) {
                    xls_damaged("共享字符串表不完整");
                }
                const std::size_t taken = std::min(fit, characters);
                offset_ += taken << wide;
                characters -= taken;
            }
            skip(runs * 4 + extension);
        }
    }

  private:
    void next_segment() {
        if (++segment_ >= segments_.size()) {
            xls_damaged("共享字符串表不完整");
        }
        offset_ = 0;
    }
    unsigned char take_byte() {
        while (offset_ == segments_[segment_].size()) {
            next_segment();
        }
        return static_cast<unsigned char>(segments_[segment_][offset_++]);
    }
    std::size_t take_u16() {
        const std::size_t low = take_byte();
        return low | std::size_t{take_byte()} << 8;
    }
    std::size_t take_u32() {
        const std::size_t low = take_u16();
        return low | take_u16() << 16;
    }
    void skip(std::size_t count) {
        while (count > 0) {
            if (offset_ == segments_[segment_].size()) {
                next_segment();
            }
            const std::size_t step = std::min(count, segments_[segment_].size() - offset_);
            offset_ += step;
            count -= step;
        }
    }

    // segment_ and offset_ together form the read position; next_segment is the one place that
    // moves to another segment.
    std::vector<std::string_view> segments_;
    std::size_t segment_ = 0;
    std::size_t offset_ = 0;
};

}  // namespace

void check_xls_records(const std::vector<BiffRecord>& records) {
    bool biff8 = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& [offset, type, body] = records[i];
        if (type == biff::FILE_PASSWORD) {
            throw opening_password_error();
        }
        if (body.size() < shortest_record(type)) {
            xls_damaged("记录过短");
        }
        if (type == biff::BEGIN_OF_FILE) {
            biff8 = biff_u16(body, 0) == 0x0600;
        } else if (biff8 && type == biff::SHARED_STRINGS) {
            std::vector<std::string_view> segments{body.substr(8)};
            for (std::size_t next = i + 1;
                 next < records.size() && records[next].type == biff::CONTINUE; ++next) {
                segments.push_back(records[next].body);
            }
            SharedStringTableCheck(std::move(segments)).check(biff_u32(body, 4));
        } else if (biff8) {
            check_biff8_record(type, body);
        }
    }
}

}  // namespace tessel::data
