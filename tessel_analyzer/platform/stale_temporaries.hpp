#pragma once

#include <filesystem>

namespace tessel::platform {

// Removes the temporary files and scratch folders that earlier writes of target left beside
// it when they were interrupted (a killed program, a power cut): only those whose name is a
// temporary name of target (see temporary_path_for). A file that cannot be removed, such as
// one that a running write holds open on Windows, stays; nothing here fails.
void remove_stale_temporaries(const std::filesystem::path& target);

}  // namespace tessel::platform
