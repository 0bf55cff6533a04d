#include "tessel_analyzer/data/cell_text.hpp"

#include <optional>

#include "tessel_analyzer/data/utf8_text.hpp"

namespace tessel::data {
namespace {

// Written in place of the "_" that begins text of the escape form.
constexpr std::string_view kProtectedUnderscore = "_x005F_";

// One character decoded from UTF-8 and the number of bytes it took.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// The character at the start of text, or nothing when the bytes there are no UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<Decoded> decode_utf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return Decoded{lead, 1};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    if (code_point < smallest || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return std::nullopt;
    }
    return Decoded{code_point, length};
}

bool is_forbidden_in_xml(char32_t c) {
    return (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF;
}

// Whether the file holds the character as an escape _xHHHH_: those that XML forbids, which
// safe_cell_text escapes, and the carriage return, which the workbook writer escapes itself.
bool is_stored_as_escape(char32_t c) {
    return is_forbidden_in_xml(c) || c == U'\r';
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the "_" at index i would be read as the start of an escape: "x" and four hexadecimal
// digits follow, and then a "_", or a character stored as an escape, which begins with one.
bool starts_escape_form(const std::u32string& chars, std::size_t i) {
    if (i + 6 >= chars.size() || chars[i + 1] != U'x') {
        return false;
    }
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        if (chars[k] > 0x7F || !is_hex_digit(static_cast<char>(chars[k]))) {
            return false;
        }
    }
    return chars[i + 6] == U'_' || is_stored_as_escape(chars[i + 6]);
}

std::string escape_of(char32_t c) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string escape = "_x0000_";
    for (int k = 0; k < 4; ++k) {
        escape[5 - k] = digits[(c >> (4 * k)) & 0xF];
    }
    return escape;
}

// Text that needs no change at all: printable ASCII, tab and line breaks, no "_x", short.
bool is_plainly_safe(std::string_view value) {
    if (value.size() > MAX_CELL_CHARACTERS) {
        return false;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
            static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
        if (c == '_' && i + 1 < value.size() && value[i + 1] == 'x') {
            return false;
        }
    }
    return true;
}

}  // namespace

SafeCellText safe_cell_text(std::string_view value) {
    SafeCellText safe;
    if (is_plainly_safe(value)) {
        safe.text = value;
        return safe;
    }
    std::u32string chars;
    chars.reserve(value.size());
    while (!value.empty()) {
        if (const auto decoded = decode_utf8(value)) {
            chars += decoded->code_point;
            value.remove_prefix(decoded->length);
        } else {
            chars += U'\xFFFD';
            safe.changes.invalid_utf8 = true;
            value.remove_prefix(1);
        }
    }
    std::size_t units = 0;  // UTF-16 code units written, as Excel counts a cell's characters
    const auto fits = [&](std::size_t more) {
        if (units + more > MAX_CELL_CHARACTERS) {
            safe.changes.cut = true;
            return false;
        }
        units += more;
        return true;
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (is_forbidden_in_xml(c)) {
            safe.changes.forbidden_characters = true;
            if (!fits(7)) {
                break;
            }
            safe.text += escape_of(c);
        } else if (c == U'_' && starts_escape_form(chars, i)) {
            safe.changes.literal_escapes = true;
            if (!fits(kProtectedUnderscore.size())) {
                break;
            }
            safe.text += kProtectedUnderscore;
        } else {
            if (!fits(c >= 0x10000 ? 2 : 1)) {
                break;
            }
            append_utf8(safe.text, c);
        }
    }
    return safe;
}

}  // namespace tessel::data
