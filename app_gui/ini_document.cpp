/*
 * Parses, edits and writes INI text held as a vector of sections, each with a vector of entries,
 * so the order survives a round trip. parse builds the document through add_section and set, the
 * same calls later edits use, and these merge repeated sections and keys. set stores keys in lower
 * case and lookups lower the wanted key, so the two compare directly. The parse_ini functions work
 * on a value's text alone and touch no document.
 */
#include "app_gui/ini_document.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tessel::gui {
namespace {

std::string_view trim(std::string_view text) {
    // std::isspace is undefined for negative values, which the bytes of UTF-8 text can be as plain
    // char, hence the cast.
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool is_comment(std::string_view line) {
    return line.starts_with('#') || line.starts_with(';');
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

IniDocument IniDocument::parse(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    IniDocument document;
    std::optional<std::string> current_section;
    while (!text.empty()) {
        const auto line_end = text.find('\n');
        // Trimming also takes off the CR of a CR LF line end, so searching for LF is enough.
        const std::string_view line = trim(text.substr(0, line_end));
        // Without the npos case a last line lacking a line end would loop forever, since npos + 1
        // wraps to 0 and nothing would be removed.
        text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 1);
        if (line.empty() || is_comment(line)) {
            continue;
        }
        // The size test refuses "[]", which then has no delimiter either and is dropped below,
        // leaving the current section in force.
        if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
            current_section = std::string(line.substr(1, line.size() - 2));
            document.add_section(*current_section);
            continue;
        }
        // The first delimiter of either kind splits the line: "path = C:\data" gives the key
        // "path" and the value "C:\data".
        const auto delimiter = line.find_first_of("=:");
        if (!current_section || delimiter == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trim(line.substr(0, delimiter));
        if (!key.empty()) {
            document.set(*current_section, key, trim(line.substr(delimiter + 1)));
        }
    }
    return document;
}

// Text is written without quoting or escaping, so a line break inside a value would read back as a
// further line. write_settings_file checks for that beforehand.
std::string IniDocument::serialize(std::string_view line_end) const {
    std::string text;
    for (const Section& section : sections_) {
        text.append("[").append(section.name).append("]").append(line_end);
        for (const Entry& entry : section.entries) {
            text.append(entry.key).append(" = ").append(entry.value).append(line_end);
        }
        text.append(line_end);
    }
    return text;
}

bool IniDocument::has_section(std::string_view section) const {
    return find_section(section) != nullptr;
}

void IniDocument::add_section(std::string_view section) {
    if (!has_section(section)) {
        sections_.push_back(Section{std::string(section), {}});
    }
}

// A missing section and a missing key both give nullopt, while a key with nothing after its
// delimiter gives an empty string.
std::optional<std::string> IniDocument::value(std::string_view section,
                                              std::string_view key) const {
    const Section* found = find_section(section);
    if (!found) {
        return std::nullopt;
    }
    const std::string wanted = lower(key);
    for (const Entry& entry : found->entries) {
        if (entry.key == wanted) {
            return entry.value;
        }
    }
    return std::nullopt;
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    add_section(section);
    // Not null, because add_section has just made sure of the section. No section is added below,
    // so the reference stays valid.
    Section& target = *find_section(section);
    const std::string wanted = lower(key);
    for (Entry& entry : target.entries) {
        if (entry.key == wanted) {
            entry.value = std::string(value);
            return;
        }
    }
    target.entries.push_back(Entry{wanted, std::string(value)});
}

// A section that loses its last entry stays, and serialize still writes its header.
void IniDocument::remove(std::string_view section, std::string_view key) {
    Section* target = find_section(section);
    if (!target) {
        return;
    }
    const std::string wanted = lower(key);
    std::erase_if(target->entries, [&](const Entry& entry) { return entry.key == wanted; });
}

IniDocument::Section* IniDocument::find_section(std::string_view section) {
    const auto it = std::find_if(sections_.begin(), sections_.end(),
                                 [&](const Section& s) { return s.name == section; });
    // The pointer leads into sections_, so adding a section may invalidate it.
    return it == sections_.end() ? nullptr : &*it;
}

const IniDocument::Section* IniDocument::find_section(std::string_view section) const {
    // The non-const overload just searches, so casting const away modifies nothing.
    return const_cast<IniDocument*>(this)->find_section(section);
}

std::optional<bool> parse_ini_bool(std::string_view text) {
    const std::string word = lower(trim(text));
    if (word == "1" || word == "yes" || word == "true" || word == "on") {
        return true;
    }
    if (word == "0" || word == "no" || word == "false" || word == "off") {
        return false;
    }
    return std::nullopt;
}

std::optional<long long> parse_ini_integer(std::string_view text) {
    text = trim(text);
    // from_chars takes a minus but no plus, so the plus is removed here. Without the inner test
    // "+-5" would then read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be consumed: "12a" stops at the "a" and gives nullopt, as does a number
    // beyond the range of long long.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace tessel::gui
