/*
 * Turns the XML events of a string item into its visible text. Start and end events switch
 * collecting on and off, and text events append while it is on. take() ends the item: it decodes
 * the gathered text and resets the state, so one collector serves many items.
 */
#include "tessel_analyzer/data/rich_text.hpp"

#include <charconv>

#include "tessel_analyzer/data/utf8_text.hpp"
#include "tessel_analyzer/data/xml_stream.hpp"

namespace tessel::data {
namespace {

// The code point of an escape "_xHHHH_" at the start of text, or nothing.
bool parse_escape(std::string_view text, unsigned& code_point) {
    if (text.size() < 7 || !text.starts_with("_x") || text[6] != '_') {
        return false;
    }
    const char* first = text.data() + 2;
    const char* last = text.data() + 6;
    // All four characters must be hex digits: from_chars stops early at any other, and end then
    // differs from last.
    const auto [end, error] = std::from_chars(first, last, code_point, 16);
    // Surrogate halves cannot stand alone in UTF-8.
    return error == std::errc() && end == last && (code_point < 0xD800 || code_point > 0xDFFF);
}

}  // namespace

std::string decode_escaped_characters(std::string text) {
    if (text.find("_x") == std::string::npos) {
        return text;
    }
    std::string decoded;
    decoded.reserve(text.size());
    std::string_view rest(text);
    while (!rest.empty()) {
        unsigned code_point = 0;
        if (parse_escape(rest, code_point)) {
            append_utf8(decoded, code_point);
            // Decoded output is not scanned again: "_x005F_x000D_" gives "_" and then the plain
            // rest, so the result is the literal "_x000D_".
            rest.remove_prefix(7);
        } else {
            decoded += rest.front();
            rest.remove_prefix(1);
        }
    }
    return decoded;
}

void RichTextCollector::start_element(std::string_view name) {
    if (name_is(name, "rPh")) {
        ++phonetic_depth_;
    } else if (name_is(name, "t")) {
        in_text_ = phonetic_depth_ == 0;
    }
}

void RichTextCollector::end_element(std::string_view name) {
    if (name_is(name, "rPh")) {
        --phonetic_depth_;
    } else if (name_is(name, "t")) {
        in_text_ = false;
    }
}

void RichTextCollector::text(std::string_view characters) {
    if (in_text_) {
        text_ += characters;
    }
}

std::string RichTextCollector::take() {
    // Decoding waits for the whole item because an escape may be split between two text() calls.
    std::string collected = decode_escaped_characters(std::move(text_));
    text_.clear();
    phonetic_depth_ = 0;
    in_text_ = false;
    return collected;
}

}  // namespace tessel::data
