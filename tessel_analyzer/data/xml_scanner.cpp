/*
 * Turns chunks of UTF-8 XML into start, end and text events for an XmlHandler. Each feed drops the
 * parsed front of buffer_, appends the chunk and parses on from position_; a markup function that
 * returns false has left position_ where it was, so the same markup is read again from its '<'
 * once more bytes are there. open_elements_ holds the full names of the elements still open, and
 * both tag matching and the rule that text lies inside the root rest on it. Call feed for each
 * chunk, then finish once; text views passed to the handler point into buffers that later parsing
 * overwrites.
 */
#include "tessel_analyzer/data/xml_scanner.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "tessel_analyzer/data/sheet_format_error.hpp"
#include "tessel_analyzer/data/utf8_text.hpp"
#include "tessel_analyzer/data/xml_stream.hpp"

namespace tessel::data {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The position of c in text from `from` on. Tags and attribute values are short, and a
// plain loop beats the library's search there.
std::size_t find_near(std::string_view text, char c, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == c) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The '/' ends a name so that "<c/>" yields "c", and '=' so that an attribute name stops before
// its value.
bool is_name_end(char c) {
    return is_space(c) || c == '>' || c == '/' || c == '=';
}

// Cuts at the first colon: "x:row" becomes "row", and a name without a colon comes back whole. The
// result is a view into the argument's storage.
std::string_view local_name(std::string_view name) {
    // Names are short; a plain loop beats a library search here.
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':') {
            return name.substr(i + 1);
        }
    }
    return name;
}

// The characters XML 1.0 allows. Zero, most control characters and the surrogates D800 to DFFF are
// out, so "&#0;" is refused rather than put into the text.
bool is_valid_code_point(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

XmlScanner::XmlScanner(XmlHandler& handler, std::string part)
    : handler_(handler), part_(std::move(part)) {}

void XmlScanner::fail(const std::string& what) const {
    const std::size_t line =
        line_ +
        static_cast<std::size_t>(std::count(
            buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position_), '\n'));
    throw SheetFormatError("部件 " + part_ + " 的 XML 内容有误（第 " + std::to_string(line) +
                           " 行：" + what + "）");
}

void XmlScanner::consume(std::size_t count) {
    position_ += count;
}

void XmlScanner::feed(std::string_view chunk) {
    if (position_ > 0) {
        // Lines are counted only as parsed text leaves the buffer; an error counts the rest.
        const auto parsed = buffer_.begin() + static_cast<std::ptrdiff_t>(position_);
        line_ += static_cast<std::size_t>(std::count(buffer_.begin(), parsed, '\n'));
        // Erasing shifts the bytes that views into buffer_ refer to, so it happens here, before
        // any parsing of this call has taken such views.
        buffer_.erase(0, position_);
        position_ = 0;
    }
    buffer_.append(chunk);
    // Markup that the bytes so far did not complete is parsed again only once the bytes
    // waiting have doubled: a tag, comment or section of any length then costs time in
    // proportion to its length, not to its length times the number of chunks.
    if (buffer_.size() - position_ < retry_size_) {
        return;
    }
    retry_size_ = 0;
    while (position_ < buffer_.size()) {
        if (buffer_[position_] == '<') {
            if (!parse_markup(false)) {
                // With 300 bytes of an unfinished tag waiting, the next attempt comes when at
                // least 600 are unparsed. The finish call ignores this threshold, so markup still
                // held back at the end is parsed there.
                retry_size_ = 2 * (buffer_.size() - position_);
                return;
            }
            continue;
        }
        const std::size_t open = buffer_.find('<', position_);
        if (open == std::string::npos) {
            // A text that goes on past this chunk: hand over what is complete of it, all but
            // a reference that may be cut off, so that the buffer never holds a long text.
            const std::size_t end = end_of_complete_text();
            // When nothing but a cut-off reference is left, end equals position_ and the handler
            // gets no empty text event.
            if (end > position_) {
                parse_text(end);
            }
            return;
        }
        parse_text(open);
    }
}

// Searches backwards for an '&' with no ';' after it. For a buffer "x &am" it returns 2, so "x "
// is handed over and "&am" waits for the next chunk; a ';' met first means the last reference is
// complete, and the whole buffer may go.
std::size_t XmlScanner::end_of_complete_text() const {
    // Only a reference at the very end can be cut off, and the longest one the scanner
    // knows, "&#x10FFFF;", has ten characters: the search stays within them.
    constexpr std::size_t kLongestReference = 10;
    const std::size_t tail =
        std::max(position_, buffer_.size() - std::min(buffer_.size(), kLongestReference));
    for (std::size_t at = buffer_.size(); at > tail; --at) {
        if (buffer_[at - 1] == ';') {
            break;
        }
        if (buffer_[at - 1] == '&') {
            return at - 1;
        }
    }
    return buffer_.size();
}

void XmlScanner::finish() {
    while (position_ < buffer_.size()) {
        if (buffer_[position_] == '<') {
            // Passing true tells parse_markup that no more bytes will come, so a false result now
            // means the markup is truncated.
            if (!parse_markup(true)) {
                fail("文档不完整");
            }
            continue;
        }
        const std::size_t open = buffer_.find('<', position_);
        parse_text(open == std::string::npos ? buffer_.size() : open);
    }
    // An empty document fails here because no root was seen, and one that stops between tags
    // because elements are still open.
    if (!seen_root_ || !open_elements_.empty()) {
        fail("文档不完整");
    }
}

// Hands over the bytes from position_ up to end. One run of text can reach the handler in several
// calls, since feed splits it at chunk ends, so a handler that needs the whole must join the
// pieces. Outside the root, whitespace is accepted and dropped.
void XmlScanner::parse_text(std::size_t end) {
    const std::string_view raw(buffer_.data() + position_, end - position_);
    if (open_elements_.empty()) {
        if (!std::all_of(raw.begin(), raw.end(), is_space)) {
            fail("根元素之外有文本");
        }
    } else if (raw.find('&') == std::string_view::npos) {
        handler_.text(raw);
    } else {
        // Kept as a member so that its capacity is reused from one text to the next.
        decoded_.clear();
        decode_into(raw, decoded_, false);
        handler_.text(decoded_);
    }
    consume(raw.size());
}

// Delivers CDATA content, which must not pass through decode_into because '&' is an ordinary
// character there. Outside the root even a blank section is refused, unlike the whitespace
// parse_text lets through.
void XmlScanner::emit_text(std::string_view text) {
    if (open_elements_.empty()) {
        fail("根元素之外有文本");
    }
    handler_.text(text);
}

// Appends to out without clearing it, so callers clear it first. In attributes a literal tab or
// line break becomes a space, while one written as a reference such as "&#10;" stays as it is,
// because only the plain stretches between references are converted.
void XmlScanner::decode_into(std::string_view raw, std::string& out, bool attribute) {
    const bool needs_decoding = std::any_of(raw.begin(), raw.end(), [attribute](char c) {
        return c == '&' || (attribute && (c == '\t' || c == '\n' || c == '\r'));
    });
    if (!needs_decoding) {
        out.append(raw);
        return;
    }
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t amp = raw.find('&', at);
        // When no '&' is left, amp is npos and substr clamps the length, so plain is the rest of
        // raw.
        const std::string_view plain = raw.substr(at, amp - at);
        if (attribute) {
            for (const char c : plain) {
                out += is_space(c) ? ' ' : c;
            }
        } else {
            out += plain;
        }
        if (amp == std::string_view::npos) {
            return;
        }
        const std::size_t semicolon = raw.find(';', amp);
        if (semicolon == std::string_view::npos) {
            fail("实体引用不完整");
        }
        // In "a&lt;b" amp is 1 and semicolon 4, so entity is the two characters "lt" and the scan
        // resumes at 5.
        const std::string_view entity = raw.substr(amp + 1, semicolon - amp - 1);
        if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "amp") {
            out += '&';
        } else if (entity == "quot") {
            out += '"';
        } else if (entity == "apos") {
            out += '\'';
        } else if (entity.size() > 1 && entity[0] == '#') {
            // For "&#x41;" the digits are "41" in base 16, which gives 65, the letter A; "&#65;"
            // gives the same in base 10.
            const bool hex = entity[1] == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t code_point = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                      code_point, hex ? 16 : 10);
            // Comparing end with the end of the digits rejects trailing characters as in "&#12z;",
            // and error catches a number too large for 32 bits.
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
                !is_valid_code_point(code_point)) {
                fail("字符引用无效");
            }
            append_utf8(out, code_point);
        } else {
            fail("未定义的实体 &" + std::string(entity.substr(0, 32)) + ";");
        }
        at = semicolon + 1;
    }
}

// Parses the markup at position_; false when the buffer ends before it does.
bool XmlScanner::parse_markup(bool final) {
    const std::string_view rest(buffer_.data() + position_, buffer_.size() - position_);
    const auto skip_to = [&](std::string_view terminator, std::size_t from) -> bool {
        const std::size_t end = rest.find(terminator, from);
        if (end == std::string_view::npos) {
            return false;
        }
        consume(end + terminator.size());
        return true;
    };
    if (rest.size() < 2) {
        if (final) {
            fail("文档不完整");
        }
        return false;
    }
    // The longest opening to tell apart, "<![CDATA[", has nine characters. Without this wait, a
    // chunk ending in "<!-" would be refused as a document type declaration.
    if (rest[1] == '!' && rest.size() < 9 && !final) {
        return false;
    }
    // Processing instructions, the XML declaration among them, are skipped without an event.
    if (rest[1] == '?') {
        return skip_to("?>", 2);
    }
    // The search starts after the four opening characters, so the dashes of "<!-->" cannot serve
    // as the end of the same comment.
    if (rest.starts_with("<!--")) {
        return skip_to("-->", 4);
    }
    if (rest.starts_with("<![CDATA[")) {
        const std::size_t end = rest.find("]]>", 9);
        if (end == std::string_view::npos) {
            return false;
        }
        emit_text(rest.substr(9, end - 9));
        consume(end + 3);
        return true;
    }
    if (rest[1] == '!') {
        fail("XML 中含有不允许的文档类型声明（DTD）");
    }
    return rest[1] == '/' ? parse_end_tag() : parse_start_tag();
}

// Compares the full name, prefix included, with the innermost open element, but passes on the
// local name. The name stays readable after consume, which moves position_ and leaves the bytes in
// place.
bool XmlScanner::parse_end_tag() {
    const std::string_view rest(buffer_.data() + position_, buffer_.size() - position_);
    const std::size_t close = find_near(rest, '>', 2);
    if (close == std::string_view::npos) {
        return false;
    }
    std::string_view name = rest.substr(2, close - 2);
    while (!name.empty() && is_space(name.back())) {
        name.remove_suffix(1);
    }
    if (open_elements_.empty() || !name_is(open_elements_.back(), name)) {
        fail("结束标签 </" + std::string(name.substr(0, 64)) + "> 不匹配");
    }
    consume(close + 1);
    handler_.end_element(local_name(name));
    open_elements_.pop_back();
    return true;
}

// Reads the tag as far as its '>' before it touches position_, seen_root_ or open_elements_.
// Returning false partway is therefore harmless: the next attempt starts again at '<' and
// overwrites the attribute texts gathered so far.
bool XmlScanner::parse_start_tag() {
    const std::string_view rest(buffer_.data() + position_, buffer_.size() - position_);
    std::size_t at = 1;
    while (at < rest.size() && !is_name_end(rest[at])) {
        ++at;
    }
    if (at == rest.size()) {
        return false;
    }
    const std::string_view name = rest.substr(1, at - 1);
    if (name.empty()) {
        fail("标签没有名称");
    }
    std::size_t attribute_count = 0;
    bool self_closing = false;
    for (;;) {
        while (at < rest.size() && is_space(rest[at])) {
            ++at;
        }
        if (at >= rest.size()) {
            return false;
        }
        if (rest[at] == '>') {
            break;
        }
        if (rest[at] == '/') {
            if (at + 1 >= rest.size()) {
                return false;
            }
            if (rest[at + 1] != '>') {
                fail("标签 <" + std::string(name.substr(0, 64)) + "> 格式错误");
            }
            self_closing = true;
            ++at;
            break;
        }
        const std::size_t name_start = at;
        while (at < rest.size() && !is_name_end(rest[at])) {
            ++at;
        }
        const std::string_view attribute = rest.substr(name_start, at - name_start);
        while (at < rest.size() && is_space(rest[at])) {
            ++at;
        }
        if (at + 1 >= rest.size()) {
            return false;
        }
        if (attribute.empty() || rest[at] != '=') {
            fail("标签 <" + std::string(name.substr(0, 64)) + "> 的属性格式错误");
        }
        ++at;
        while (at < rest.size() && is_space(rest[at])) {
            ++at;
        }
        if (at >= rest.size()) {
            return false;
        }
        const char quote = rest[at];
        if (quote != '"' && quote != '\'') {
            fail("属性值缺少引号");
        }
        // Searching for the matching quote lets a value contain '>' or the other kind of quote
        // without ending the tag.
        const std::size_t value_end = find_near(rest, quote, at + 1);
        if (value_end == std::string_view::npos) {
            return false;
        }
        const std::string_view value = rest.substr(at + 1, value_end - at - 1);
        if (find_near(value, '<', 0) != std::string_view::npos) {
            fail("属性值中有“<”");
        }
        // Attribute i uses slot 2i for its name and 2i+1 for its value. The vector only grows, so
        // its strings keep their memory for later tags, and attribute_count, not its size, says
        // how many slots are current.
        if (attribute_texts_.size() < 2 * attribute_count + 2) {
            attribute_texts_.resize(2 * attribute_count + 2);
        }
        attribute_texts_[2 * attribute_count].assign(attribute);
        std::string& decoded = attribute_texts_[2 * attribute_count + 1];
        decoded.clear();
        decode_into(value, decoded, true);
        ++attribute_count;
        at = value_end + 1;
        // Refuses a="1"b="2". If the buffer ends right after the quote, the loop returns false and
        // the check is made when the tag is parsed again.
        if (at < rest.size() && !is_space(rest[at]) && rest[at] != '>' && rest[at] != '/') {
            fail("属性之间缺少空白");
        }
    }
    if (open_elements_.empty() && seen_root_) {
        fail("文档有多个根元素");
    }
    // Pointers are collected only now, because a resize during the loop could move the strings and
    // leave earlier pointers dangling.
    attribute_pointers_.clear();
    for (std::size_t i = 0; i < 2 * attribute_count; ++i) {
        attribute_pointers_.push_back(attribute_texts_[i].c_str());
    }
    // Readers such as xml_attribute walk the list in pairs until they meet this null.
    attribute_pointers_.push_back(nullptr);
    seen_root_ = true;
    open_elements_.emplace_back(name);
    consume(at + 1);
    // Views the copy in open_elements_, so for a self-closing tag the element must not be popped
    // before end_element has run.
    const std::string_view local = local_name(open_elements_.back());
    handler_.start_element(local, attribute_pointers_.data());
    if (self_closing) {
        handler_.end_element(local);
        open_elements_.pop_back();
    }
    return true;
}

}  // namespace tessel::data
