#pragma once

#include <string>

namespace tessel::bench {

// One of the engine's diagnostic lines split into the lookup tab that wrote it ("[页面k] ",
// empty with one tab) and the rest.
struct TaggedLine {
    std::string tag;
    std::string text;
};

TaggedLine split_tag(const std::string& line);

// Whether the rest of a tab's line is the tab taking a person: the ID number alone.
bool takes_person(const std::string& text);

}  // namespace tessel::bench
