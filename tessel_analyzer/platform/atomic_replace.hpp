#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "tessel_analyzer/wait.hpp"

namespace tessel::platform {

// Replaces the file at target in one step, so that a reader (or a kill at any moment) sees
// either the previous complete file or the new complete file, never a part of one.
// write_temporary writes the new content to the path it is given: a fresh, empty file in
// the same folder as target. That file is then flushed to disk and renamed over target.
// The folder of target must exist. On Windows, the flush of the new file and the replacement
// of target are each tried again for up to kHeldFileWait while another program holds the file
// open (a virus scanner or the indexer reading the new file, Excel showing target) before the
// write fails. On any failure the temporary file is removed, target is left as it was, and the
// error (from write_temporary, or a std::filesystem::filesystem_error naming the path at
// fault) propagates. A stop of `wait` ends the waiting for a held file at once, as a hold that
// outlasted it.
inline constexpr std::chrono::seconds kHeldFileWait{5};

void replace_file_atomically(
    const std::filesystem::path& target,
    const std::function<void(const std::filesystem::path& temporary)>& write_temporary,
    const Wait& wait = {});

}  // namespace tessel::platform
