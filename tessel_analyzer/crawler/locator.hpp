#pragma once

#include <optional>
#include <string>

namespace tessel::crawler::detail {

// A locator text taken apart: its form ("class", "tag", "placeholder" or "text") and what
// follows the form's prefix.
struct Locator {
    std::string form;
    std::string value;
};

// Nothing for a text that starts with "@" but names no known form.
std::optional<Locator> parse_locator(const std::string& text);

// Source of the page function (scope, form, value, firstOnly) that finds a locator's elements
// among the scope's descendants in document order: the first one or null when firstOnly is
// true, otherwise an array, or null when there is none. It gives the text "gone" when the
// scope has left its document.
const std::string& lookup_function_source();

}  // namespace tessel::crawler::detail
