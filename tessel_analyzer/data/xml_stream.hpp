#pragma once

#include <string>
#include <string_view>

namespace tessel::data {

class ZipArchive;

// Receives the events of one XML part. Element and attribute names arrive as local names,
// without a namespace prefix; attributes as expat's null-terminated name/value list.
class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void start_element(std::string_view name, const char** attributes) = 0;
    virtual void end_element(std::string_view name) = 0;
    virtual void text(std::string_view /*characters*/) {}
};

// Whether an element or attribute name is the expected one. Names are a few letters long;
// comparing them in place costs less than a library call per element.
constexpr bool name_is(std::string_view name, std::string_view expected) {
    if (name.size() != expected.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != expected[i]) {
            return false;
        }
    }
    return true;
}

// The value of the attribute with that local name, nullptr when absent.
const char* xml_attribute(const char** attributes, std::string_view local_name);

// Streams the zip entry `part` through an XML parser into handler: XmlScanner for UTF-8
// parts (a byte order mark is dropped), expat for any other encoding. Broken XML and
// document type declarations (which no workbook part has) throw SheetFormatError; an
// exception thrown by the handler stops the parse and reaches the caller unchanged.
void parse_xml_part(const ZipArchive& archive, const std::string& part, XmlHandler& handler);

}  // namespace tessel::data
