/*
 * Extracts the workbook stream from a compound file, which stores streams as chains of sectors
 * linked through an allocation table. The file is read into memory, the constructor checks the
 * header and loads the table, and the directory is then read through it and searched. A stream of
 * at least the cutoff size is gathered from ordinary sectors; a smaller one comes from the mini
 * stream, itself an ordinary chain that the first directory entry points to. CompoundFile holds
 * only a view of the bytes, so the buffer must outlive it.
 */
#include "tessel_analyzer/data/xls_compound_file.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "tessel_analyzer/data/biff_records.hpp"
#include "tessel_analyzer/data/sheet_format_error.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

namespace tessel::data {
namespace {

// Ends a chain. Any other number that lies outside the table is treated as damage by sectors_of.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::size_t kHeaderSize = 512;
// The header's own list of table sectors starts at byte 76 and fills the header exactly: 76 + 109
// * 4 = 512.
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::size_t kDirectoryEntrySize = 128;

// The compound file: its sectors and the allocation table that chains them.
class CompoundFile {
  public:
    explicit CompoundFile(std::string_view bytes) : bytes_(bytes) {
        // Comes first because the header fields below are read at fixed offsets within these 512
        // bytes.
        if (bytes.size() < kHeaderSize) {
            xls_damaged("文件头不完整");
        }
        const std::uint16_t shift = biff_u16(bytes, 30);
        // A shift of 9 gives sectors of 512 bytes, 12 gives 4096.
        if (shift != 9 && shift != 12) {
            xls_damaged("扇区大小无效");
        }
        sector_size_ = std::size_t{1} << shift;
        mini_shift_ = biff_u16(bytes, 32);
        if (mini_shift_ != 6) {
            xls_damaged("小扇区大小无效");
        }
        mini_cutoff_ = biff_u32(bytes, 56);
        // Must come after sector_size_ is set, and before any chain is followed, since chains are
        // looked up in fat_.
        read_allocation_table();
    }

    // The bytes of the chain that starts at first, cut to size.
    std::string chain(std::uint32_t first, std::size_t size) const {
        // The chain is followed to its end before any byte is copied, so a broken link is refused
        // even when it lies beyond the size asked for.
        return gathered(sectors_of(first, fat_), size,
                        [this](std::uint32_t sector) { return sector_bytes(sector); });
    }

    // For the directory and the mini table, which are read to the end of their chains instead of
    // to a given size.
    std::string whole_chain(std::uint32_t first) const {
        std::string data;
        for (const std::uint32_t sector : sectors_of(first, fat_)) {
            data.append(sector_bytes(sector));
        }
        return data;
    }

    // The bytes of a stream kept in the mini stream, in 64-byte sectors.
    std::string mini_chain(std::uint32_t first, std::size_t size, std::string_view mini_stream,
                           const std::vector<std::uint32_t>& mini_fat) const {
        const std::size_t mini_size = std::size_t{1} << mini_shift_;
        return gathered(sectors_of(first, mini_fat), size, [&](std::uint32_t sector) {
            // Mini sectors count from the start of the mini stream with no header to skip: sector
            // 3 covers bytes 192 to 255.
            const std::size_t at = std::size_t{sector} * mini_size;
            if (at + mini_size > mini_stream.size()) {
                xls_damaged("小扇区超出范围");
            }
            return mini_stream.substr(at, mini_size);
        });
    }

    // The bytes of the sectors, each read by `read`, up to `size`; a chain that ends short of
    // it is damage.
    template <typename ReadSector>
    static std::string gathered(const std::vector<std::uint32_t>& sectors, std::size_t size,
                                const ReadSector& read) {
        std::string data;
        for (const std::uint32_t sector : sectors) {
            // A stream of 1000 bytes in 512-byte sectors takes two of them, 1024 bytes, and is
            // then cut to 1000.
            data.append(read(sector));
            if (data.size() >= size) {
                break;
            }
        }
        if (data.size() < size) {
            xls_damaged("数据流比声明的短");
        }
        data.resize(size);
        return data;
    }

    std::vector<std::uint32_t> table_of(std::string_view chain_bytes) const {
        // One to three bytes left over at the end make no entry.
        std::vector<std::uint32_t> table(chain_bytes.size() / 4);
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = biff_u32(chain_bytes, i * 4);
        }
        return table;
    }

    std::uint32_t directory_start() const { return biff_u32(bytes_, 48); }
    std::uint32_t mini_fat_start() const { return biff_u32(bytes_, 60); }
    std::size_t mini_cutoff() const { return mini_cutoff_; }

  private:
    std::string_view sector_bytes(std::uint32_t sector) const {
        // The header takes the place of one whole sector, hence the + 1: sector 0 starts at byte
        // 512, or at 4096 with the larger size.
        const std::size_t at = (std::size_t{sector} + 1) * sector_size_;
        if (at + sector_size_ > bytes_.size()) {
            xls_damaged("扇区超出文件范围");
        }
        return bytes_.substr(at, sector_size_);
    }

    // The sectors of a chain, refusing chains that leave the table or run in a circle.
    static std::vector<std::uint32_t> sectors_of(std::uint32_t first,
                                                 const std::vector<std::uint32_t>& table) {
        std::vector<std::uint32_t> sectors;
        for (std::uint32_t sector = first; sector != kEndOfChain; sector = table[sector]) {
            // The range test guards the lookup table[sector] in the loop step. A chain without a
            // circle visits each entry at most once, so with a table of 4 entries a fifth sector
            // proves a circle.
            if (sector >= table.size() || sectors.size() >= table.size()) {
                xls_damaged("扇区链无效");
            }
            sectors.push_back(sector);
        }
        return sectors;
    }

    void read_allocation_table() {
        const std::uint32_t fat_sectors = biff_u32(bytes_, 44);
        // The table cannot have more sectors than the file has room for; this bounds the loops and
        // the memory below.
        if (fat_sectors > bytes_.size() / sector_size_) {
            xls_damaged("分配表大小无效");
        }
        std::vector<std::uint32_t> fat_sector_ids;
        // Up to 109 sector numbers stand in the header; the extension sectors are used only when
        // the table needs more.
        for (std::size_t i = 0; i < kHeaderFatEntries && fat_sector_ids.size() < fat_sectors; ++i) {
            fat_sector_ids.push_back(biff_u32(bytes_, 76 + i * 4));
        }
        // The last four bytes of an extension sector link to the next one, so a 512-byte sector
        // holds 127 numbers and the link.
        const std::size_t per_sector = sector_size_ / 4 - 1;
        std::uint32_t extension = biff_u32(bytes_, 68);
        for (std::size_t hops = 0; fat_sector_ids.size() < fat_sectors; ++hops) {
            if (hops > fat_sectors) {
                xls_damaged("分配表扩展链无效");
            }
            const std::string_view block = sector_bytes(extension);
            for (std::size_t i = 0; i < per_sector && fat_sector_ids.size() < fat_sectors; ++i) {
                fat_sector_ids.push_back(biff_u32(block, i * 4));
            }
            extension = biff_u32(block, per_sector * 4);
        }
        // The order of the blocks matters, because an entry's position in fat_ is its sector
        // number: with 512-byte sectors the second block starts at entry 128.
        for (const std::uint32_t id : fat_sector_ids) {
            const std::string_view block = sector_bytes(id);
            for (std::size_t i = 0; i < sector_size_ / 4; ++i) {
                fat_.push_back(biff_u32(block, i * 4));
            }
        }
    }

    std::string_view bytes_;
    std::size_t sector_size_ = 512;
    std::uint16_t mini_shift_ = 6;
    std::size_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
};

// Of the types, 2 is accepted as a stream and 5 as the root; start is the first sector of the
// entry's chain and size its length in bytes.
struct DirectoryEntry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t start = 0;
    std::size_t size = 0;
};

std::vector<DirectoryEntry> directory_of(std::string_view directory) {
    std::vector<DirectoryEntry> entries;
    for (std::size_t at = 0; at + kDirectoryEntrySize <= directory.size();
         at += kDirectoryEntrySize) {
        DirectoryEntry entry;
        const std::uint16_t name_bytes = biff_u16(directory, at + 64);
        // The length is in bytes of UTF-16, so it must be even, and the limit of 64 keeps the name
        // within its field.
        if (name_bytes > 64 || name_bytes % 2 != 0) {
            xls_damaged("目录项名称长度无效");
        }
        for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
            entry.name.push_back(static_cast<char16_t>(biff_u16(directory, at + i)));
        }
        // The stored length can include a closing zero: "Book" in 10 bytes gives five units, and
        // the last must go for the name comparisons to match.
        while (!entry.name.empty() && entry.name.back() == u'\0') {
            entry.name.pop_back();
        }
        entry.type = static_cast<std::uint8_t>(directory[at + 66]);
        entry.start = biff_u32(directory, at + 116);
        entry.size = biff_u32(directory, at + 120);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool is_workbook_stream(const DirectoryEntry& entry) {
    return entry.type == 2 && (entry.name == u"Workbook" || entry.name == u"Book");
}

}  // namespace

std::string read_workbook_stream(const std::string& path) {
    std::ifstream file(platform::path_from_utf8(path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream failed without reaching its end.
    if (!file.eof() && file.fail()) {
        throw SheetFormatError("无法读取文件");
    }
    const CompoundFile compound(bytes);
    const std::vector<DirectoryEntry> entries =
        directory_of(compound.whole_chain(compound.directory_start()));
    // The first entry must be the root, since its start and size locate the mini stream further
    // down. The test for empty guards front().
    if (entries.empty() || entries.front().type != 5) {
        xls_damaged("目录无效");
    }
    // A pass of its own before the search, so an encrypted package is reported wherever its entry
    // stands in the directory.
    for (const DirectoryEntry& entry : entries) {
        if (entry.name == u"EncryptedPackage") {
            throw opening_password_error();
        }
    }
    for (const DirectoryEntry& entry : entries) {
        if (!is_workbook_stream(entry)) {
            continue;
        }
        // The cutoff comes from the header. With 4096, a stream of 4096 bytes is read from
        // ordinary sectors and one of 4095 from the mini stream.
        if (entry.size >= compound.mini_cutoff()) {
            return compound.chain(entry.start, entry.size);
        }
        const DirectoryEntry& root = entries.front();
        // The start of a small stream is a mini sector number, valid only together with this
        // stream and its own table, not with fat_.
        const std::string mini_stream = compound.chain(root.start, root.size);
        const std::vector<std::uint32_t> mini_fat =
            compound.table_of(compound.whole_chain(compound.mini_fat_start()));
        return compound.mini_chain(entry.start, entry.size, mini_stream, mini_fat);
    }
    throw SheetFormatError("xls 文件中没有工作簿数据");
}

}  // namespace tessel::data
