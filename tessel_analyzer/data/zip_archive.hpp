#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct zip;

namespace tessel::data {

// The most bytes one part of a package may unpack to. A sheet of several hundred thousand
// persons stays below it; a small file that unpacks to more is refused before it fills the
// memory.
inline constexpr std::uint64_t MAX_PART_BYTES = std::uint64_t{256} << 20;

// A zip file opened for reading. Failures throw SheetFormatError.
class ZipArchive {
  public:
    explicit ZipArchive(const std::string& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Whether an entry of that name exists (names compare without regard to case, as the
    // package format asks).
    bool contains(const std::string& name) const;

    // Passes the uncompressed bytes of the entry to sink, chunk by chunk. A part that unpacks
    // to more than MAX_PART_BYTES throws SheetFormatError saying that the file is too large.
    void read_entry(const std::string& name,
                    const std::function<void(std::string_view)>& sink) const;

  private:
    zip* archive_;
};

}  // namespace tessel::data
