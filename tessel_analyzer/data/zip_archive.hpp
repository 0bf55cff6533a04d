#pragma once

#include <functional>
#include <string>
#include <string_view>

struct zip;

namespace tessel::data {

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

    // Passes the uncompressed bytes of the entry to sink, chunk by chunk.
    void read_entry(const std::string& name,
                    const std::function<void(std::string_view)>& sink) const;

  private:
    zip* archive_;
};

}  // namespace tessel::data
