#include "tessel_analyzer/platform/stale_temporaries.hpp"

#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tessel_analyzer/platform/temporary_names.hpp"

namespace tessel::platform {
namespace {

namespace fs = std::filesystem;

// Removes one file; a failure is ignored, the file then stays.
void remove_quietly(const fs::path& file) {
#ifdef _WIN32
    // Fails while a writer holds the file open without delete sharing, as the C runtime's
    // fopen does: a temporary still in use stays.
    DeleteFileW(file.c_str());
#else
    ::unlink(file.c_str());
#endif
}

}  // namespace

void remove_stale_temporaries(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code error;
    std::vector<fs::path> stale;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (is_temporary_of(entry->path(), target) && entry->is_regular_file(error)) {
            stale.push_back(entry->path());
        }
    }
    for (const fs::path& file : stale) {
        remove_quietly(file);
    }
}

}  // namespace tessel::platform
