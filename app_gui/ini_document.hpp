#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::gui {

// An INI text held in its file order: sections in the order they first appeared, and in each
// section its entries in the order they first appeared. Keys are matched without regard to
// case and written in lower case; section names are matched exactly. Values are literal text.
class IniDocument {
  public:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    // Reads INI text with either line end; an entry is "key = value" (or "key: value", as a
    // hand-edited file may have it). Comment lines, blank lines, a byte-order mark,
    // entries before the first section and lines that are neither a section nor an entry are
    // dropped; a repeated section continues the first one, a repeated key keeps the place of
    // its first appearance and the last value.
    static IniDocument parse(std::string_view text);

    // The whole text: each section's header line, one "key = value" line per entry and one
    // empty line after the section, every line ended by line_end.
    std::string serialize(std::string_view line_end) const;

    bool has_section(std::string_view section) const;
    // Adds the section at the end when it is missing.
    void add_section(std::string_view section);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Sets the key in the section, adding the section at the end and the key at the end of its
    // section when missing; a key already there keeps its place.
    void set(std::string_view section, std::string_view key, std::string_view value);
    void remove(std::string_view section, std::string_view key);

    const std::vector<Section>& sections() const { return sections_; }

  private:
    Section* find_section(std::string_view section);
    const Section* find_section(std::string_view section) const;

    std::vector<Section> sections_;
};

// Settings values as a user may have typed them by hand: a boolean is true for "1", "yes",
// "true" or "on" in any case; an integer is a decimal number with an optional sign. Anything
// else gives nothing.
std::optional<bool> parse_ini_bool(std::string_view text);
std::optional<long long> parse_ini_integer(std::string_view text);

}  // namespace tessel::gui
