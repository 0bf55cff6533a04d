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

// Removes a scratch folder (see ScratchFolder) and what it holds; what cannot be removed stays.
void remove_folder_quietly(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        files.push_back(entry->path());
    }
    for (const fs::path& file : files) {
        remove_quietly(file);
    }
#ifdef _WIN32
    RemoveDirectoryW(folder.c_str());
#else
    ::rmdir(folder.c_str());
#endif
}

}  // namespace

void remove_stale_temporaries(const fs::path& target) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code error;
    std::vector<fs::directory_entry> stale;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (is_temporary_of(entry->path(), target)) {
            stale.push_back(*entry);
        }
    }
    for (const fs::directory_entry& entry : stale) {
        std::error_code ignored;
        if (entry.is_directory(ignored)) {
            remove_folder_quietly(entry.path());
        } else if (entry.is_regular_file(ignored)) {
            remove_quietly(entry.path());
        }
    }
}

}  // namespace tessel::platform
