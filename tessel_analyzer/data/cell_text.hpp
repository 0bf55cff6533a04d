#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel::data {

// The most characters a workbook cell holds (Excel's limit, in UTF-16 code units).
inline constexpr std::size_t MAX_CELL_CHARACTERS = 32767;

// What making a text safe for a workbook cell changed.
struct CellTextChanges {
    // Byte sequences that are no UTF-8, each replaced by U+FFFD.
    bool invalid_utf8 = false;
    // Characters that XML 1.0 forbids (control characters, U+FFFE, U+FFFF), written the way
    // Excel writes them: _xHHHH_.
    bool forbidden_characters = false;
    // Text that reads like such an escape, protected by _x005F_ so that it reads back as it is.
    bool literal_escapes = false;
    // More than MAX_CELL_CHARACTERS: cut to the limit.
    bool cut = false;

    bool any() const { return invalid_utf8 || forbidden_characters || literal_escapes || cut; }
};

struct SafeCellText {
    std::string text;
    CellTextChanges changes;
};

// The text as a workbook cell can hold it: valid UTF-8 free of characters that XML forbids,
// escapes protected, at most MAX_CELL_CHARACTERS long (cut between characters and never
// inside an escape). A reader that decodes _xHHHH_ escapes, as Excel and this program's own
// reader do, reads back the text itself, with U+FFFD for invalid bytes and without what was
// cut off.
SafeCellText safe_cell_text(std::string_view value);

}  // namespace tessel::data
