#include "tessel_analyzer/data/xls_formula_cells.hpp"

#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

#include "tessel_analyzer/data/date_styles.hpp"
#include "tessel_analyzer/data/number_text.hpp"
#include "tessel_analyzer/data/utf8_text.hpp"

namespace tessel::data {
namespace {

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::size_t kColumns = 256;
// The result of a FORMULA record that is no number has 0xFFFF in its top two bytes and its
// kind in the first.
constexpr std::uint16_t kNoNumber = 0xFFFF;
// An empty text (kind 3) is no value.
enum ResultKind : unsigned char { text_result = 0, truth_result = 1, error_result = 2 };

// Decodes the characters of a BIFF8 string, given in runs: each run of one record with its
// width (UTF-16LE, or one byte a character for the characters U+0000 to U+00FF).
class CharacterDecoder {
  public:
    // Takes up to `count` characters from bytes; gives how many it took.
    std::size_t take(std::string_view bytes, std::size_t count, bool wide) {
        const std::size_t width = wide ? 2 : 1;
        const std::size_t taken = std::min(count, bytes.size() / width);
        for (std::size_t i = 0; i < taken; ++i) {
            const auto low = static_cast<unsigned char>(bytes[i * width]);
            const auto high = wide ? static_cast<unsigned char>(bytes[i * width + 1]) : 0U;
            add(static_cast<char16_t>(low | high << 8));
        }
        return taken;
    }

    std::string finish() {
        if (high_surrogate_) {
            append_utf8(text_, U'\uFFFD');
            high_surrogate_.reset();
        }
        return std::move(text_);
    }

  private:
    void add(char16_t unit) {
        if (high_surrogate_) {
            const char16_t high = *high_surrogate_;
            high_surrogate_.reset();
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                append_utf8(text_, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            append_utf8(text_, U'\uFFFD');
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_surrogate_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            append_utf8(text_, U'\uFFFD');
        } else {
            append_utf8(text_, unit);
        }
    }

    std::string text_;
    std::optional<char16_t> high_surrogate_;
};

bool is_wide(std::string_view body, std::size_t flags_at) {
    return (static_cast<unsigned char>(body[flags_at]) & 1) != 0;
}

// The text of a STRING record, whose characters may go on in the CONTINUE records after it
// (each of those starts with the option byte of its own characters).
std::string string_record_text(const std::vector<BiffRecord>& records, std::size_t at) {
    const std::string_view body = records[at].body;
    if (body.size() < 3) {
        return {};
    }
    std::size_t left = biff_u16(body, 0);
    CharacterDecoder decoder;
    left -= decoder.take(body.substr(3), left, is_wide(body, 2));
    for (std::size_t next = at + 1;
         left > 0 && next < records.size() && records[next].type == biff::CONTINUE &&
         !records[next].body.empty();
         ++next) {
        const std::string_view run = records[next].body;
        left -= decoder.take(run.substr(1), left, is_wide(run, 0));
    }
    return decoder.finish();
}

std::string error_text(unsigned char code) {
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            return "#GETTING_DATA";
    }
}

// What the globals of the workbook tell about its cells: how numbers are shown and where the
// first sheet starts.
struct WorkbookGlobals {
    bool biff8 = false;
    bool date1904 = false;
    // By cell format (XF) index, whether it shows its number as a date or time.
    std::vector<bool> date_formats;
    std::optional<std::size_t> first_sheet_offset;
};

WorkbookGlobals read_globals(const std::vector<BiffRecord>& records) {
    WorkbookGlobals globals;
    std::map<std::uint16_t, bool> custom_date_formats;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& [offset, type, body] = records[i];
        if (i == 0) {
            if (type != biff::BEGIN_OF_FILE || biff_u16(body, 0) != kBiff8) {
                return globals;
            }
            globals.biff8 = true;
        } else if (type == biff::END_OF_FILE) {
            break;
        } else if (type == biff::DATE_MODE) {
            globals.date1904 = biff_u16(body, 0) == 1;
        } else if (type == biff::FORMAT && body.size() >= 5) {
            CharacterDecoder decoder;
            decoder.take(body.substr(5), biff_u16(body, 2), is_wide(body, 4));
            custom_date_formats[biff_u16(body, 0)] = is_date_format_code(decoder.finish());
        } else if (type == biff::EXTENDED_FORMAT) {
            const std::uint16_t format = biff_u16(body, 2);
            const auto custom = custom_date_formats.find(format);
            globals.date_formats.push_back(custom != custom_date_formats.end()
                                               ? custom->second
                                               : is_builtin_date_format(format));
        } else if (type == biff::SHEET && !globals.first_sheet_offset) {
            globals.first_sheet_offset = biff_u32(body, 0);
        }
    }
    return globals;
}

// The cached result of a formula whose result is a number.
FormulaCell number_cell(std::size_t row, std::size_t column, double value, bool date,
                        const WorkbookGlobals& globals) {
    if (date) {
        if (std::optional<std::string> text = serial_date_text(value, globals.date1904)) {
            return {row, column, std::move(*text), false};
        }
    }
    return {row, column, double_text(value), true};
}

}  // namespace

std::vector<FormulaCell> first_sheet_formula_cells(const std::vector<BiffRecord>& records) {
    const WorkbookGlobals globals = read_globals(records);
    std::vector<FormulaCell> cells;
    if (!globals.biff8 || !globals.first_sheet_offset) {
        return cells;
    }
    std::size_t at = 0;
    while (at < records.size() && records[at].offset != *globals.first_sheet_offset) {
        ++at;
    }
    // Charts inside the sheet are streams of their own between a BOF and an EOF.
    int depth = 0;
    // The cell whose text the next STRING record holds, when one waits for it.
    bool text_awaited = false;
    std::size_t awaiting_cell = 0;
    for (; at < records.size(); ++at) {
        const auto& [offset, type, body] = records[at];
        if (type == biff::BEGIN_OF_FILE) {
            ++depth;
        } else if (type == biff::END_OF_FILE && --depth <= 0) {
            break;
        } else if (depth != 1) {
            continue;
        } else if (type == biff::STRING && text_awaited) {
            cells[awaiting_cell].text = string_record_text(records, at);
            text_awaited = false;
        } else if (type == biff::FORMULA) {
            const std::size_t row = biff_u16(body, 0);
            const std::size_t column = biff_u16(body, 2);
            if (column >= kColumns) {
                xls_damaged("单元格超出最大列");
            }
            text_awaited = false;
            if (biff_u16(body, 12) != kNoNumber) {
                const auto value = std::bit_cast<double>(std::uint64_t{biff_u32(body, 6)} |
                                                         std::uint64_t{biff_u32(body, 10)} << 32);
                if (std::isfinite(value)) {
                    const std::size_t format = biff_u16(body, 4);
                    const bool date =
                        format < globals.date_formats.size() && globals.date_formats[format];
                    cells.push_back(number_cell(row, column, value, date, globals));
                }
                continue;
            }
            const auto kind = static_cast<unsigned char>(body[6]);
            const auto detail = static_cast<unsigned char>(body[8]);
            if (kind == text_result) {
                text_awaited = true;
                awaiting_cell = cells.size();
                cells.push_back({row, column, "", false});
            } else if (kind == truth_result) {
                cells.push_back({row, column, detail != 0 ? "TRUE" : "FALSE", false});
            } else if (kind == error_result) {
                cells.push_back({row, column, error_text(detail), false});
            }
        }
    }
    return cells;
}

}  // namespace tessel::data
