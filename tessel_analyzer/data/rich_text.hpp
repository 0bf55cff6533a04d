#pragma once

#include <string>
#include <string_view>

namespace tessel::data {

// Gathers the visible text of a string item (<si> of the shared strings, <is> of an inline
// string): the <t> texts of the item and of its rich-text runs, without the phonetic
// guides (<rPh>) that East Asian spreadsheets add above the characters.
class RichTextCollector {
  public:
    void start_element(std::string_view name);
    void end_element(std::string_view name);
    void text(std::string_view characters);

    // The collected text with Excel's "_xHHHH_" escapes decoded; clears the collector.
    std::string take();

  private:
    std::string text_;
    int phonetic_depth_ = 0;
    bool in_text_ = false;
};

// Decodes the "_xHHHH_" escapes with which spreadsheet XML stores control characters.
std::string decode_escaped_characters(std::string text);

}  // namespace tessel::data
