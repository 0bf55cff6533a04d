/*
 * Takes diagnostic lines apart by their form alone; a line without a tag passes through whole.
 */
#include "tab_lines.hpp"

namespace tessel::bench {
namespace {

constexpr std::size_t ID_NUMBER_LENGTH = 18;

}  // namespace

TaggedLine split_tag(const std::string& line) {
    if (line.rfind("[", 0) == 0) {
        const auto end = line.find("] ");
        if (end != std::string::npos) {
            // The tag keeps its "] ", so tag and text joined give the line back.
            return {line.substr(0, end + 2), line.substr(end + 2)};
        }
    }
    return {"", line};
}

bool takes_person(const std::string& text) {
    // The size test comes first because front() needs a non-empty text.
    return text.size() == ID_NUMBER_LENGTH && text.front() != '{';
}

}  // namespace tessel::bench
