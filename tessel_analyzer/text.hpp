#pragma once

#include <string>
#include <string_view>

namespace tessel {

// Removes white space at both ends of a UTF-8 text: ASCII white space and the Unicode
// spaces a spreadsheet cell may carry (no-break space U+00A0, ideographic space U+3000,
// the U+2000 block, line and paragraph separators and the like).
std::string trim_text(std::string_view text);

}  // namespace tessel
