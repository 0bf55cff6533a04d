/*
 * Loads the shared-string table by streaming its XML part through a handler. Each string item is
 * gathered by a RichTextCollector and appended when it closes, so a string's position in the
 * vector is its index. The running size is checked after every item, which stops an oversized
 * table during parsing.
 */
#include "tessel_analyzer/data/shared_strings.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "tessel_analyzer/data/rich_text.hpp"
#include "tessel_analyzer/data/sheet_format_error.hpp"
#include "tessel_analyzer/data/xml_stream.hpp"
#include "tessel_analyzer/data/zip_archive.hpp"

namespace tessel::data {
namespace {

class SharedStringsHandler : public XmlHandler {
  public:
    std::vector<std::string> strings;

    void start_element(std::string_view name, const char** attributes) override {
        if (name_is(name, "sst")) {
            reserve_for(xml_attribute(attributes, "uniqueCount"));
        } else if (name_is(name, "si")) {
            in_item_ = true;
        } else if (in_item_) {
            item_.start_element(name);
        }
    }
    void end_element(std::string_view name) override {
        if (name_is(name, "si")) {
            // An item without text still adds an empty string; skipping it would shift the index
            // of all later strings.
            strings.push_back(item_.take());
            in_item_ = false;
            text_bytes_ += strings.back().size();
            // Capacity is counted instead of size, so room reserved but not yet filled also counts
            // towards the limit.
            if (strings.capacity() * sizeof(std::string) + text_bytes_ > MAX_SHARED_STRING_BYTES) {
                throw SheetFormatError("文件过大：共享字符串表超过 " +
                                       std::to_string(MAX_SHARED_STRING_BYTES >> 20) + " MB");
            }
        } else if (in_item_) {
            item_.end_element(name);
        }
    }
    void text(std::string_view characters) override {
        if (in_item_) {
            item_.text(characters);
        }
    }

  private:
    // Room for the declared number of strings, within reason: the count is only a hint and
    // a damaged file may declare any number.
    void reserve_for(const char* count) {
        std::size_t declared = 0;
        if (count != nullptr) {
            // A count that is no number or overflows leaves declared at 0, and the vector then
            // simply grows as needed.
            std::from_chars(count, count + std::strlen(count), declared);
        }
        // The cap is 1,048,576 strings, which is 32 MB of the 96 MB limit where a std::string
        // takes 32 bytes.
        strings.reserve(std::min<std::size_t>(declared, 1 << 20));
    }

    RichTextCollector item_;
    bool in_item_ = false;
    std::size_t text_bytes_ = 0;
};

}  // namespace

std::vector<std::string> read_shared_strings(const ZipArchive& archive, const std::string& part) {
    if (part.empty() || !archive.contains(part)) {
        return {};
    }
    SharedStringsHandler handler;
    parse_xml_part(archive, part, handler);
    return std::move(handler.strings);
}

}  // namespace tessel::data
