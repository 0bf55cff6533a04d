#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::data {

class XmlHandler;

// A streaming parser for XML in UTF-8, the encoding every spreadsheet writer uses for its
// parts, and faster than expat on worksheets, whose text is mostly character references. It checks
// what the reader relies on: tags nest and match, one root element, attribute values quoted, entity
// and character references known and complete. Document type declarations are refused. Failures
// throw SheetFormatError with the line number.
class XmlScanner {
  public:
    XmlScanner(XmlHandler& handler, std::string part);

    // Parses as much of the document as the bytes so far allow.
    void feed(std::string_view chunk);
    // Parses the rest and checks that the document is complete.
    void finish();

  private:
    bool parse_markup(bool final);
    bool parse_start_tag();
    bool parse_end_tag();
    void parse_text(std::size_t end);
    std::size_t end_of_complete_text() const;
    void emit_text(std::string_view text);
    void decode_into(std::string_view raw, std::string& out, bool attribute);
    void consume(std::size_t count);
    [[noreturn]] void fail(const std::string& what) const;

    XmlHandler& handler_;
    std::string part_;
    std::string buffer_;
    std::size_t position_ = 0;
    std::size_t line_ = 1;  // the line at the start of buffer_
    // Unfinished markup waits until this many bytes are unparsed (see feed).
    std::size_t retry_size_ = 0;
    std::vector<std::string> open_elements_;
    bool seen_root_ = false;
    std::string decoded_;
    std::vector<std::string> attribute_texts_;
    std::vector<const char*> attribute_pointers_;
};

}  // namespace tessel::data
