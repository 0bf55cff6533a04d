/*
 * Chooses a parser for a zip entry and streams the entry through it. The first chunk decides:
 * UTF-8 goes to XmlScanner, anything else to expat, and both drive the same XmlHandler interface.
 * On the expat side the C callbacks reach the handler through a shared ParseContext, which keeps a
 * thrown exception until XML_Parse has returned and feed can rethrow it. After the last chunk the
 * chosen parser is finished, which is when a truncated document is detected.
 */
#include "tessel_analyzer/data/xml_stream.hpp"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <optional>

#include "tessel_analyzer/data/sheet_format_error.hpp"
#include "tessel_analyzer/data/xml_scanner.hpp"
#include "tessel_analyzer/data/zip_archive.hpp"

namespace tessel::data {
namespace {

std::string_view local_name(const char* name) {
    const std::string_view full(name);
    const std::size_t colon = full.find(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// Parser state shared with the C callbacks. Exceptions must not cross expat's C frames, so
// a callback stores its exception here and stops the parser.
struct ParseContext {
    XML_Parser parser;
    XmlHandler& handler;
    std::exception_ptr failure;

    // Runs a callback's work and keeps the first exception. Expat may still make some callbacks
    // after XML_StopParser, so once a failure is stored later ones do nothing; XML_FALSE makes the
    // stop final rather than a pause.
    template <typename Action>
    void guarded(Action&& action) {
        if (failure) {
            return;
        }
        try {
            action();
        } catch (...) {
            failure = std::current_exception();
            XML_StopParser(parser, XML_FALSE);
        }
    }
};

void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* context = static_cast<ParseContext*>(data);
    context->guarded([&] { context->handler.start_element(local_name(name), attributes); });
}

void on_end(void* data, const XML_Char* name) {
    auto* context = static_cast<ParseContext*>(data);
    context->guarded([&] { context->handler.end_element(local_name(name)); });
}

void on_text(void* data, const XML_Char* characters, int length) {
    auto* context = static_cast<ParseContext*>(data);
    context->guarded([&] {
        context->handler.text(std::string_view(characters, static_cast<std::size_t>(length)));
    });
}

// Throws inside guarded, so the refusal takes the same route out of expat as a handler's
// exception.
void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* context = static_cast<ParseContext*>(data);
    context->guarded([] { throw SheetFormatError("XML 中含有不允许的文档类型声明（DTD）"); });
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

const char* xml_attribute(const char** attributes, std::string_view name) {
    // The list alternates names and values, hence the step of two; the first match wins.
    for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        if (local_name(attribute[0]) == name) {
            return attribute[1];
        }
    }
    return nullptr;
}

namespace {

// The expat parser, for parts in an encoding other than UTF-8.
class ExpatParser {
  public:
    // Passing nullptr leaves it to expat to detect the encoding. The context takes the raw pointer
    // from parser_, so parser_ must stay declared before context_. Expat keeps the address of
    // context_, so the object must not move after construction; parse_xml_part builds it in place.
    ExpatParser(XmlHandler& handler, const std::string& part)
        : parser_(XML_ParserCreate(nullptr)),
          part_(part),
          context_{parser_.get(), handler, nullptr} {
        if (!parser_) {
            throw SheetFormatError("内存不足");
        }
        XML_SetUserData(parser_.get(), &context_);
        XML_SetElementHandler(parser_.get(), on_start, on_end);
        XML_SetCharacterDataHandler(parser_.get(), on_text);
        XML_SetStartDoctypeDeclHandler(parser_.get(), on_doctype);
    }

    void feed(std::string_view chunk, bool last = false) {
        const XML_Status status =
            XML_Parse(parser_.get(), chunk.data(), static_cast<int>(chunk.size()), last ? 1 : 0);
        // Comes before the status check because a stopped parser also reports an error status, and
        // the handler's own exception would otherwise be replaced by a generic XML message.
        if (context_.failure) {
            std::rethrow_exception(context_.failure);
        }
        if (status != XML_STATUS_OK) {
            throw SheetFormatError("部件 " + part_ + " 的 XML 内容有误（第 " +
                                   std::to_string(XML_GetCurrentLineNumber(parser_.get())) +
                                   " 行：" + XML_ErrorString(XML_GetErrorCode(parser_.get())) +
                                   "）");
        }
    }
    // An empty last chunk makes expat report elements left open or a missing root.
    void finish() { feed({}, true); }

  private:
    std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
    std::string part_;
    ParseContext context_;
};

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Whether a part that begins with these bytes is in UTF-8: no UTF-16 byte order mark or
// zero bytes, and an XML declaration that names no other encoding.
bool is_utf8_document(std::string_view head) {
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ||
        head.find('\0') != std::string_view::npos) {
        return false;
    }
    if (!head.starts_with("<?xml")) {
        return true;
    }
    const std::string_view declaration = head.substr(0, head.find("?>"));
    const std::size_t encoding = declaration.find("encoding");
    if (encoding == std::string_view::npos) {
        return true;
    }
    const std::size_t quote = declaration.find_first_of("\"'", encoding);
    if (quote == std::string_view::npos) {
        return true;
    }
    // For encoding="UTF-8" this takes the text between the quotes, compared below in lower case as
    // "utf-8". The closing quote must be of the same kind as the opening one; if it is not found,
    // substr clamps and the value runs to the end of the declaration.
    const std::string_view value =
        declaration.substr(quote + 1, declaration.find(declaration[quote], quote + 1) - quote - 1);
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "utf-8" || lower == "utf8";
}

}  // namespace

void parse_xml_part(const ZipArchive& archive, const std::string& part, XmlHandler& handler) {
    std::optional<XmlScanner> scanner;
    std::optional<ExpatParser> expat;
    archive.read_entry(part, [&](std::string_view chunk) {
        if (!scanner && !expat) {
            if (chunk.starts_with(kUtf8ByteOrderMark)) {
                chunk.remove_prefix(kUtf8ByteOrderMark.size());
            }
            // Judges by at most the first 512 bytes of the first chunk; the choice then holds for
            // the whole part.
            if (is_utf8_document(chunk.substr(0, 512))) {
                scanner.emplace(handler, part);
            } else {
                expat.emplace(handler, part);
            }
        }
        if (scanner) {
            scanner->feed(chunk);
        } else {
            expat->feed(chunk);
        }
    });
    if (expat) {
        expat->finish();
    } else {
        // An entry of zero bytes never calls the sink, so no parser exists yet. Creating the
        // scanner here lets its finish reject the empty document.
        if (!scanner) {
            scanner.emplace(handler, part);
        }
        scanner->finish();
    }
}

}  // namespace tessel::data
