/*
 * Builds and recognises temporary names from one shared prefix and suffix, so that the test
 * accepts what the builder produces.
 */
#include "tessel_analyzer/platform/temporary_names.hpp"

#include <algorithm>
#include <string>

namespace tessel::platform {
namespace {

namespace fs = std::filesystem;
using NativeText = fs::path::string_type;

// Built from path pieces, so that the names stay in the file system's own characters (wide
// ones on Windows) without a conversion.
NativeText prefix_for(const fs::path& target) {
    // For out/a.xlsx this gives ".a.xlsx.", without the folder.
    return (fs::path(".") += target.filename()).native() + fs::path(".").native();
}

const NativeText& suffix() {
    static const NativeText text = fs::path(".tmp").native();
    return text;
}

}  // namespace

fs::path temporary_path_for(const fs::path& target, std::uint64_t number) {
    fs::path name = prefix_for(target);
    name += std::to_string(number);
    name += suffix();
    return target.parent_path() / name;
}

bool is_temporary_of(const fs::path& candidate, const fs::path& target) {
    const NativeText name = candidate.filename().native();
    const NativeText prefix = prefix_for(target);
    // Requiring more than both lengths together leaves room for at least one digit and keeps
    // prefix and suffix from overlapping: for a.xlsx they take 8 and 4 characters, so a name needs
    // 13.
    if (name.size() <= prefix.size() + suffix().size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix())) {
        return false;
    }
    // Only the part between them is tested: ".a.xlsx.42.tmp" leaves "42" and matches, while
    // ".a.xlsx.b.tmp" does not.
    const auto first = name.begin() + static_cast<std::ptrdiff_t>(prefix.size());
    const auto last = name.end() - static_cast<std::ptrdiff_t>(suffix().size());
    return std::all_of(first, last, [](auto c) { return c >= '0' && c <= '9'; });
}

}  // namespace tessel::platform
