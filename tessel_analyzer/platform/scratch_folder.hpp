#pragma once

#include <filesystem>

namespace tessel::platform {

// A new, empty folder beside target under a temporary name of target (see temporary_path_for),
// for scratch files that belong to one write of target. It is removed with everything in it
// when the object goes; one that a killed program left behind is removed by the next
// remove_stale_temporaries of target. Throws std::filesystem::filesystem_error when it cannot
// be created.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::filesystem::path& target);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace tessel::platform
