// The XML parsing under the reader: the UTF-8 scanner against a table of well-formed and
// broken documents, split at every byte, and the expat path for other encodings.

#include <gtest/gtest.h>

#include "sheet_fixtures.hpp"
#include "tessel_analyzer/data/sheet_format_error.hpp"
#include "tessel_analyzer/data/sheet_reader.hpp"
#include "tessel_analyzer/data/xml_scanner.hpp"
#include "tessel_analyzer/data/xml_stream.hpp"

namespace tessel::test {
namespace {

// Writes every event as a line: "<name a=v>", "</name>", "text".
class EventLog : public data::XmlHandler {
  public:
    // Complete lines so far. Text still waiting in text_ is missing here until flush_text runs.
    std::string log;

    // Pending text is written first, so that it appears before the tag that ended it.
    void start_element(std::string_view name, const char** attributes) override {
        flush_text();
        log += "<" + std::string(name);
        // Names and values alternate in one flat array that ends with a null pointer, hence the
        // step of two.
        for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
            log += " " + std::string(attribute[0]) + "=" + attribute[1];
        }
        log += ">\n";
    }
    void end_element(std::string_view name) override {
        flush_text();
        log += "</" + std::string(name) + ">\n";
    }
    // Text is just collected here, because one run may arrive in several pieces. Logging each
    // piece would make the log depend on where the input was split.
    void text(std::string_view characters) override { text_ += characters; }

    // Public because text after the last tag has no later event to flush it. Whitespace counts as
    // text and gets a line; an empty buffer writes nothing.
    void flush_text() {
        if (!text_.empty()) {
            log += "'" + text_ + "'\n";
            text_.clear();
        }
    }

  private:
    std::string text_;
};

// Feeds the chunks in order to one scanner and returns its log. The name part.xml is what the
// error messages must mention.
std::string scan(std::initializer_list<std::string_view> chunks) {
    EventLog events;
    data::XmlScanner scanner(events, "part.xml");
    for (const std::string_view chunk : chunks) {
        scanner.feed(chunk);
    }
    // Signals the end of input, which is when an unclosed element or an empty document can be
    // recognised as incomplete.
    scanner.finish();
    // Would reveal text reported after the root element. The document with a newline after its
    // closing tag expects none.
    events.flush_text();
    return events.log;
}

// Splits fall on bytes, so they also cut through tags, references and multi-byte characters.
TEST(XmlScanner, WellFormedDocumentsGiveTheSameEventsHoweverTheyAreSplit) {
    // Prefixes are dropped from element names but kept on attributes such as xmlns:x. In an
    // attribute value a literal tab becomes a space, while the reference &#10; stays a newline.
    // Inside CDATA, &amp; is plain text and is not decoded.
    const struct {
        const char* document;
        const char* events;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a><b/></a>",
         "<a>\n<b>\n</b>\n</a>\n"},
        {"<x:a xmlns:x=\"u\"><x:c r='B2' t = \"s\"><x:v>1</x:v></x:c></x:a>",
         "<a xmlns:x=u>\n<c r=B2 t=s>\n<v>\n'1'\n</v>\n</c>\n</a>\n"},
        {"<a>&lt;&gt;&amp;&quot;&apos;&#27979;&#x8BD5;&#x1F600;</a>", "<a>\n'<>&\"'测试😀'\n</a>\n"},
        {"<a t=\"x&amp;y&#10;z\tw\"/>", "<a t=x&y\nz w>\n</a>\n"},
        {"<a><!-- <b> --><?pi data?><![CDATA[<b>&amp;]]>  </a  >", "<a>\n'<b>&amp;  '\n</a>\n"},
        {"<a>\n<b>中文</b>\n</a>\n", "<a>\n'\n'\n<b>\n'中文'\n</b>\n'\n'\n</a>\n"},
        {"<a v=\"1>2\"></a>", "<a v=1>2>\n</a>\n"},
    };
    for (const auto& c : cases) {
        const std::string document = c.document;
        EXPECT_EQ(scan({document}), c.events) << document;
        // Starting at 1 and stopping before the size keeps both chunks non-empty; the unsplit
        // document was checked just above.
        for (std::size_t split = 1; split < document.size(); ++split) {
            const std::string_view whole(document);
            EXPECT_EQ(scan({whole.substr(0, split), whole.substr(split)}), c.events)
                << document << " split at " << split;
        }
    }
}

TEST(XmlScanner, BrokenDocumentsFailWithTheLine) {
    const struct {
        const char* document;
        const char* reason;
    } cases[] = {
        {"", "文档不完整"},
        {"<a><b></a>", "结束标签 </a> 不匹配"},
        {"<a>", "文档不完整"},
        {"<a></a><b/>", "多个根元素"},
        {"x<a/>", "根元素之外有文本"},
        {"<a/>x", "根元素之外有文本"},
        {"<a>&nbsp;</a>", "未定义的实体 &nbsp;"},
        {"<a>&amp</a>", "实体引用不完整"},
        {"<a>&#0;</a>", "字符引用无效"},
        {"<a>&#xD800;</a>", "字符引用无效"},
        {"<a>&#99999999999;</a>", "字符引用无效"},
        {"<a v=1/>", "缺少引号"},
        {"<a v=\"1\"w=\"2\"/>", "缺少空白"},
        {"<a v/>", "属性格式错误"},
        {"<a v=\"<\"/>", "属性值中有"},
        {"<a/ >", "格式错误"},
        {"< a/>", "没有名称"},
        {"<!DOCTYPE a><a/>", "DTD"},
        {"<a><!-- open", "文档不完整"},
        {"<a>\n\n</b>", "第 3 行"},
    };
    for (const auto& c : cases) {
        try {
            scan({c.document});
            // Records the failure and goes on, so the remaining documents are still tried.
            ADD_FAILURE() << "no error for " << c.document;
        } catch (const data::SheetFormatError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("部件 part.xml 的 XML 内容有误"), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << c.document << ": " << message;
        }
    }
}

// Starts with the byte order mark FF FE and then writes the low byte of each unit first: 张,
// U+5F20, becomes 20 5F.
std::string utf16le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// These sheets go through a whole package and the sheet reader, not the event log, so the check
// covers the choice of parser as well as the decoded text.
TEST(XmlScanner, PartsInOtherEncodingsGoThroughExpat) {
    const std::string utf16_sheet = utf16le(
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet><sheetData><row r=\"1\">"
        u"<c r=\"A1\" t=\"inlineStr\"><is><t>张三</t></is></c></row></sheetData></worksheet>");
    // The single byte E9 is é in this encoding but is not valid UTF-8 on its own, so the declared
    // encoding has to be honoured.
    const std::string latin1_sheet =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet><sheetData><row r=\"1\">"
        "<c r=\"A1\" t=\"inlineStr\"><is><t>caf\xE9</t></is></c></row></sheetData></worksheet>";
    // The three leading bytes are the UTF-8 byte order mark. They must be skipped and not taken
    // for text before the root element.
    const std::string bom_sheet =
        "\xEF\xBB\xBF<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>李四"
        "</t></is></c></row></sheetData></worksheet>";
    TempFolder folder;
    const fs::path book = folder / "encoded.xlsx";
    const struct {
        const std::string& sheet;
        const char* text;
    } cases[] = {{utf16_sheet, "张三"}, {latin1_sheet, "café"}, {bom_sheet, "李四"}};
    for (const auto& c : cases) {
        write_zip(book, xlsx_entries(c.sheet));
        EXPECT_EQ(data::read_first_sheet(book.string()), (std::vector<data::SheetRow>{{c.text}}));
    }
}

}  // namespace
}  // namespace tessel::test
