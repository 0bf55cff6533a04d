#include "tessel_analyzer/data/xml_stream.hpp"

#include <expat.h>

#include <exception>
#include <memory>

#include "tessel_analyzer/data/sheet_format_error.hpp"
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

void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* context = static_cast<ParseContext*>(data);
    context->guarded([] { throw SheetFormatError("XML 中含有不允许的文档类型声明（DTD）"); });
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

const char* xml_attribute(const char** attributes, std::string_view name) {
    for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        if (local_name(attribute[0]) == name) {
            return attribute[1];
        }
    }
    return nullptr;
}

void parse_xml_part(const ZipArchive& archive, const std::string& part, XmlHandler& handler) {
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        throw SheetFormatError("内存不足");
    }
    ParseContext context{parser.get(), handler, nullptr};
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);

    const auto feed = [&](std::string_view chunk, bool last) {
        const XML_Status status =
            XML_Parse(parser.get(), chunk.data(), static_cast<int>(chunk.size()), last ? 1 : 0);
        if (context.failure) {
            std::rethrow_exception(context.failure);
        }
        if (status != XML_STATUS_OK) {
            throw SheetFormatError("部件 " + part + " 的 XML 内容有误（第 " +
                                   std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                                   " 行：" + XML_ErrorString(XML_GetErrorCode(parser.get())) +
                                   "）");
        }
    };
    archive.read_entry(part, [&](std::string_view chunk) { feed(chunk, false); });
    feed({}, true);
}

}  // namespace tessel::data
