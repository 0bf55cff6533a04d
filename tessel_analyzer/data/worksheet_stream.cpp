/*
 * Turns the XML events of one worksheet part into cells of a SheetBuilder. The handler is a small
 * state machine: flags tell whether the parser is inside the sheet data, a value or an inline
 * string. A start tag fixes the position, type and style of a cell, its characters gather in
 * value_, and its end tag converts and stores them. Rows and cells without a reference take their
 * place from the one before, so events must arrive in document order. The shared strings and date
 * styles in the context must be loaded before reading starts.
 */
#include "tessel_analyzer/data/worksheet_stream.hpp"

#include <charconv>
#include <optional>
#include <string_view>

#include "tessel_analyzer/data/number_text.hpp"
#include "tessel_analyzer/data/rich_text.hpp"
#include "tessel_analyzer/data/sheet_builder.hpp"
#include "tessel_analyzer/data/sheet_format_error.hpp"
#include "tessel_analyzer/data/xml_stream.hpp"

namespace tessel::data {
namespace {

constexpr std::size_t kMaxRows = 1048576;
constexpr std::size_t kMaxColumns = 16384;

enum class CellType { number, shared_string, inline_string, formula_string, boolean, error, date };

// A missing type means a number, and so does an unknown one; set_number_cell keeps the raw text if
// it turns out not to be numeric.
CellType cell_type_of(const char* type) {
    const std::string_view name = type == nullptr ? "n" : type;
    if (name == "s") {
        return CellType::shared_string;
    }
    if (name == "inlineStr") {
        return CellType::inline_string;
    }
    if (name == "str") {
        return CellType::formula_string;
    }
    if (name == "b") {
        return CellType::boolean;
    }
    if (name == "e") {
        return CellType::error;
    }
    if (name == "d") {
        return CellType::date;
    }
    return CellType::number;
}

// Accepts digits only, over the whole text: an empty text, a sign, trailing characters or a value
// too large for size_t all give nullopt.
std::optional<std::size_t> parse_index(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string_view trim_ascii(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Letters are digits from 1 to 26 with no zero, hence the n - 1 in both steps. Column 27 starts
// with n = 28: 27 % 26 = 1 gives "B", then n = 1 gives "A", so the result is "AB".
std::string column_letters(std::size_t column) {
    std::string letters;
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return letters;
}

std::string cell_name(std::size_t row, std::size_t column) {
    return column_letters(column) + std::to_string(row + 1);
}

// The zero-based column of a reference such as "AB12".
std::size_t column_of_reference(std::string_view reference) {
    // For "AB12", A makes 1 and B makes 1 * 26 + 2 = 28; the digit ends the loop and the result is
    // 27. The row digits are not looked at, since the row comes from the row element.
    std::size_t column = 0;
    std::size_t i = 0;
    for (; i < reference.size(); ++i) {
        // Clearing bit 0x20 folds lower case into upper case; digits land below 'A' and end the
        // loop.
        const char letter = static_cast<char>(reference[i] & ~0x20);
        if (letter < 'A' || letter > 'Z') {
            break;
        }
        column = column * 26 + static_cast<std::size_t>(letter - 'A' + 1);
        // Tested after each letter, so a long run of letters is refused before the sum can
        // overflow.
        if (column > kMaxColumns) {
            throw SheetFormatError("单元格引用 " + std::string(reference) + " 超出最大列");
        }
    }
    if (i == 0) {
        throw SheetFormatError("单元格引用 " + std::string(reference) + " 无效");
    }
    return column - 1;
}

// Serves one part from start to end. It refers to the context and the builder without owning them,
// so both must outlive it.
class WorksheetHandler : public XmlHandler {
  public:
    WorksheetHandler(const WorksheetContext& context, SheetBuilder& builder)
        : context_(context), builder_(builder) {}

    void start_element(std::string_view name, const char** attributes) override {
        // Must be tested first: inside an inline string every tag belongs to the collector, and an
        // "r" there is a text run, not a cell or row.
        if (in_inline_string_) {
            inline_string_.start_element(name);
        } else if (name_is(name, "sheetData")) {
            in_sheet_data_ = true;
        } else if (!in_sheet_data_) {
            return;
        } else if (name_is(name, "row")) {
            start_row(xml_attribute(attributes, "r"));
        } else if (name_is(name, "c")) {
            start_cell(attributes);
        } else if (name_is(name, "v")) {
            in_value_ = true;
        } else if (name_is(name, "is")) {
            in_inline_string_ = true;
        }
    }

    void end_element(std::string_view name) override {
        // The closing "is" is caught before the collector's branch, as it ends the collecting. The
        // finished text then takes the same way through value_ as a plain value.
        if (name_is(name, "is") && in_inline_string_) {
            value_ = inline_string_.take();
            in_inline_string_ = false;
        } else if (in_inline_string_) {
            inline_string_.end_element(name);
        } else if (name_is(name, "v")) {
            in_value_ = false;
        } else if (name_is(name, "c") && in_sheet_data_) {
            finish_cell();
        } else if (name_is(name, "sheetData")) {
            in_sheet_data_ = false;
        }
    }

    void text(std::string_view characters) override {
        if (in_inline_string_) {
            inline_string_.text(characters);
        } else if (in_value_) {
            // Appended rather than assigned, so a value delivered in several calls is joined.
            value_ += characters;
        }
    }

  private:
    void start_row(const char* reference) {
        // References count from 1: "5" sets row_ to 4 and next_row_ to 5, and a following row
        // without a reference becomes row_ 5. Zero is refused because subtracting 1 would wrap
        // around.
        std::size_t row = next_row_;
        if (reference != nullptr) {
            const std::optional<std::size_t> number = parse_index(trim_ascii(reference));
            if (!number || *number == 0) {
                throw SheetFormatError("行号 " + std::string(reference) + " 无效");
            }
            row = *number - 1;
        }
        if (row >= kMaxRows) {
            throw SheetFormatError("行号 " + std::to_string(row + 1) + " 超出最大行");
        }
        row_ = row;
        next_row_ = row + 1;
        next_column_ = 0;
    }

    void start_cell(const char** attributes) {
        const char* reference = nullptr;
        const char* type = nullptr;
        const char* style = nullptr;
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            // Cell attributes have one-letter names: look at them without measuring.
            const char* name = attribute[0];
            if (name[0] == '\0' || name[1] != '\0') {
                continue;
            }
            if (name[0] == 'r') {
                reference = attribute[1];
            } else if (name[0] == 't') {
                type = attribute[1];
            } else if (name[0] == 's') {
                style = attribute[1];
            }
        }
        column_ = reference == nullptr ? next_column_ : column_of_reference(reference);
        // This can only fail for a cell without a reference, since column_of_reference has already
        // refused columns past the limit.
        if (column_ >= kMaxColumns) {
            throw SheetFormatError("第 " + std::to_string(row_ + 1) + " 行的单元格超出最大列");
        }
        next_column_ = column_ + 1;
        type_ = cell_type_of(type);
        // A missing or unreadable style index falls back to style 0, which may itself be a date
        // style.
        style_ = style == nullptr ? 0 : parse_index(trim_ascii(style)).value_or(0);
        // Without this, a cell that has no value would repeat the text of the cell before it.
        value_.clear();
    }

    void finish_cell() {
        // An empty cell stores nothing, but start_cell has already moved next_column_ past it, so
        // its neighbours keep their places.
        if (value_.empty()) {
            return;
        }
        if (type_ == CellType::number) {
            set_number_cell();
        } else {
            builder_.set_cell(row_, column_, cell_text());
        }
    }

    // The text of a cell that holds no number.
    std::string cell_text() const {
        // Escapes are decoded here for formula strings only; shared and inline strings are passed
        // on as the table and the collector give them.
        switch (type_) {
            case CellType::shared_string:
                return shared_string();
            case CellType::inline_string:
            case CellType::error:
                return value_;
            case CellType::formula_string:
                return decode_escaped_characters(value_);
            case CellType::boolean:
                // A truth value other than "1" or "0" is kept as written.
                return value_ == "1" ? "TRUE" : value_ == "0" ? "FALSE" : value_;
            case CellType::date:
                return iso_date_text(trim_ascii(value_));
            // finish_cell sends number cells to set_number_cell, so this case only completes the
            // switch.
            case CellType::number:
                break;
        }
        return value_;
    }

    std::string shared_string() const {
        const std::optional<std::size_t> index = parse_index(trim_ascii(value_));
        // Indexes count from zero, so one equal to the table's size is already out of range.
        if (!index || *index >= context_.shared_strings.size()) {
            throw SheetFormatError("单元格 " + cell_name(row_, column_) + " 引用的共享字符串 " +
                                   value_ + " 不存在");
        }
        return context_.shared_strings[*index];
    }

    // A number cell: its number, or its date when its format shows one.
    void set_number_cell() {
        const std::string_view raw = trim_ascii(value_);
        std::optional<std::string> text = number_text(raw);
        if (!text) {
            // Not a number after all: keep what the file holds rather than lose the cell.
            builder_.set_cell(row_, column_, std::string(raw));
            return;
        }
        // A style index past the end of the table counts as no date style.
        if (style_ < context_.date_styles.size() && context_.date_styles[style_]) {
            // std::from_chars does not accept a leading plus sign, so "+5" is parsed as "5".
            const std::string_view unsigned_raw = raw.starts_with('+') ? raw.substr(1) : raw;
            double serial = 0;
            std::from_chars(unsigned_raw.data(), unsigned_raw.data() + unsigned_raw.size(), serial);
            // When the serial has no date text, the cell falls through and is stored as a plain
            // number.
            if (std::optional<std::string> date = serial_date_text(serial, context_.date1904)) {
                builder_.set_cell(row_, column_, std::move(*date));
                return;
            }
        }
        // The only call that marks a cell as a number; dates and unparsable texts above keep the
        // default text kind.
        builder_.set_cell(row_, column_, std::move(*text), SheetBuilder::Kind::number);
    }

    const WorksheetContext& context_;
    SheetBuilder& builder_;
    RichTextCollector inline_string_;
    std::string value_;
    std::size_t row_ = 0;
    // The places for the next row and cell that carry no reference; start_row sets the column back
    // to 0.
    std::size_t next_row_ = 0;
    std::size_t column_ = 0;
    std::size_t next_column_ = 0;
    std::size_t style_ = 0;
    CellType type_ = CellType::number;
    bool in_sheet_data_ = false;
    bool in_value_ = false;
    bool in_inline_string_ = false;
};

}  // namespace

// The handler lives for this one call. Cells set before an exception are not taken back from the
// builder here.
void read_worksheet(const ZipArchive& archive, const std::string& part,
                    const WorksheetContext& context, SheetBuilder& builder) {
    WorksheetHandler handler(context, builder);
    parse_xml_part(archive, part, handler);
}

}  // namespace tessel::data
