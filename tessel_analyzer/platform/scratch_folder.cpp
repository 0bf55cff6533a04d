/*
 * Claims a folder by creating it under a random temporary name, and ties its removal to the
 * object's lifetime.
 */
#include "tessel_analyzer/platform/scratch_folder.hpp"

#include <random>
#include <system_error>

#include "tessel_analyzer/platform/temporary_names.hpp"

namespace tessel::platform {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const fs::path& target) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = temporary_path_for(target, random() % 1'000'000'000'000ULL);
        // False means the folder already exists, so another number is tried; other failures throw
        // at once.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw fs::filesystem_error("cannot find a free scratch folder name", target,
                               std::make_error_code(std::errc::file_exists));
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
}

}  // namespace tessel::platform
