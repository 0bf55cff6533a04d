/*
 * Checks the layout of an .xls file before a parser relies on its lengths and offsets. The file is
 * read into memory, CompoundFile rebuilds the sector allocation table from the header, and the
 * directory leads to the workbook stream, which is gathered from normal or mini sectors. The
 * stream is then split into records, whose lengths and, for BIFF8, inner counts are compared with
 * the bytes present. Nothing is returned: passing means a normal return, and a mismatch throws
 * SheetFormatError. Many helpers work on views, so the strings holding the file and the stream
 * must outlive them.
 */
#include "tessel_analyzer/data/xls_structure_check.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "tessel_analyzer/data/sheet_format_error.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

namespace tessel::data {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::size_t kDirectoryEntrySize = 128;

[[noreturn]] void damaged(const std::string& what) {
    throw SheetFormatError("xls 文件已损坏（" + what + "）");
}

// Reads a little-endian value after checking that four bytes are there. The detour through
// unsigned char matters where char is signed: a byte such as 0xFF would otherwise be widened to a
// negative number and set the higher bits too.
std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
    if (at + 4 > bytes.size()) {
        damaged("数据不完整");
    }
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// Same byte order as read_u32: the bytes 0x34 0x12 give 0x1234.
std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
    if (at + 2 > bytes.size()) {
        damaged("数据不完整");
    }
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The compound file: its sectors and the allocation table that chains them.
class CompoundFile {
  public:
    explicit CompoundFile(std::string_view bytes) : bytes_(bytes) {
        if (bytes.size() < kHeaderSize) {
            damaged("文件头不完整");
        }
        // The header stores sizes as powers of two: 9 gives 512-byte sectors and 12 gives
        // 4096-byte ones. Refusing other values also keeps the shift below within range.
        const std::uint16_t shift = read_u16(bytes, 30);
        if (shift != 9 && shift != 12) {
            damaged("扇区大小无效");
        }
        sector_size_ = std::size_t{1} << shift;
        mini_shift_ = read_u16(bytes, 32);
        if (mini_shift_ != 6) {
            damaged("小扇区大小无效");
        }
        mini_cutoff_ = read_u32(bytes, 56);
        // Must come after sector_size_ is set, because finding the table's sectors depends on it.
        read_allocation_table();
    }

    // The bytes of the chain that starts at first, cut to size.
    std::string chain(std::uint32_t first, std::size_t size) const {
        std::string data;
        // sectors_of follows the chain to its end before a byte is copied, so a broken link beyond
        // the needed size is refused as well.
        for (const std::uint32_t sector : sectors_of(first, fat_)) {
            data.append(sector_bytes(sector));
            if (data.size() >= size) {
                break;
            }
        }
        if (data.size() < size) {
            damaged("数据流比声明的短");
        }
        // Sectors are copied whole, so the last one usually brings bytes past the end of the
        // stream: a size of 5000 with 512-byte sectors collects 10 sectors, 5120 bytes, and drops
        // 120.
        data.resize(size);
        return data;
    }

    // For chains whose length is taken from the chain itself, such as the directory and the mini
    // allocation table; the result is a multiple of the sector size.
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
        std::string data;
        const std::size_t mini_size = std::size_t{1} << mini_shift_;
        for (const std::uint32_t sector : sectors_of(first, mini_fat)) {
            // Mini sectors count from the start of the mini stream with no header before them, so
            // sector 5 starts at 5 * 64 = 320, without the + 1 that sector_bytes needs.
            const std::size_t at = std::size_t{sector} * mini_size;
            if (at + mini_size > mini_stream.size()) {
                damaged("小扇区超出范围");
            }
            data.append(mini_stream.substr(at, mini_size));
            if (data.size() >= size) {
                break;
            }
        }
        if (data.size() < size) {
            damaged("数据流比声明的短");
        }
        data.resize(size);
        return data;
    }

    // Reads the bytes as consecutive 32-bit entries, where entry i holds the number of the sector
    // that follows sector i.
    std::vector<std::uint32_t> table_of(std::string_view chain_bytes) const {
        std::vector<std::uint32_t> table(chain_bytes.size() / 4);
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = read_u32(chain_bytes, i * 4);
        }
        return table;
    }

    std::uint32_t directory_start() const { return read_u32(bytes_, 48); }
    std::uint32_t mini_fat_start() const { return read_u32(bytes_, 60); }
    std::size_t mini_cutoff() const { return mini_cutoff_; }

  private:
    std::string_view sector_bytes(std::uint32_t sector) const {
        // The header takes up the place of one sector, so sector 0 starts one sector size into the
        // file; with 512-byte sectors, sector 3 starts at 4 * 512 = 2048.
        const std::size_t at = (std::size_t{sector} + 1) * sector_size_;
        if (at + sector_size_ > bytes_.size()) {
            damaged("扇区超出文件范围");
        }
        return bytes_.substr(at, sector_size_);
    }

    // The sectors of a chain, refusing chains that leave the table or run in a circle.
    static std::vector<std::uint32_t> sectors_of(std::uint32_t first,
                                                 const std::vector<std::uint32_t>& table) {
        std::vector<std::uint32_t> sectors;
        for (std::uint32_t sector = first; sector != kEndOfChain; sector = table[sector]) {
            // The range test must come before the loop step reads table[sector]. A chain without
            // repeats has at most as many sectors as the table has entries, so one that wants more
            // is running in a circle.
            if (sector >= table.size() || sectors.size() >= table.size()) {
                damaged("扇区链无效");
            }
            sectors.push_back(sector);
        }
        return sectors;
    }

    void read_allocation_table() {
        const std::uint32_t fat_sectors = read_u32(bytes_, 44);
        // The table cannot take up more sectors than the file has room for, which bounds the loops
        // and allocations below: a 10240-byte file with 512-byte sectors allows at most 20.
        if (fat_sectors > bytes_.size() / sector_size_) {
            damaged("分配表大小无效");
        }
        std::vector<std::uint32_t> fat_sector_ids;
        // The header's own list fills it exactly to the end: 76 + 109 * 4 = 512. A larger table
        // continues in the extension sectors read below.
        for (std::size_t i = 0; i < kHeaderFatEntries && fat_sector_ids.size() < fat_sectors; ++i) {
            fat_sector_ids.push_back(read_u32(bytes_, 76 + i * 4));
        }
        // The last entry of an extension sector links to the next one, so a 512-byte sector
        // carries 128 - 1 = 127 table sector numbers.
        const std::size_t per_sector = sector_size_ / 4 - 1;
        std::uint32_t extension = read_u32(bytes_, 68);
        for (std::size_t hops = 0; fat_sector_ids.size() < fat_sectors; ++hops) {
            if (hops > fat_sectors) {
                damaged("分配表扩展链无效");
            }
            const std::string_view block = sector_bytes(extension);
            for (std::size_t i = 0; i < per_sector && fat_sector_ids.size() < fat_sectors; ++i) {
                fat_sector_ids.push_back(read_u32(block, i * 4));
            }
            extension = read_u32(block, per_sector * 4);
        }
        // The order of the ids matters: the entries are joined into one table, whose index is the
        // sector number.
        for (const std::uint32_t id : fat_sector_ids) {
            const std::string_view block = sector_bytes(id);
            for (std::size_t i = 0; i < sector_size_ / 4; ++i) {
                fat_.push_back(read_u32(block, i * 4));
            }
        }
    }

    std::string_view bytes_;
    std::size_t sector_size_ = 512;
    std::uint16_t mini_shift_ = 6;
    std::size_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
};

struct DirectoryEntry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t start = 0;
    std::size_t size = 0;
};

// Splits the directory into 128-byte entries. Unused entries are kept too, with whatever type they
// hold, so the first element remains the first entry of the file.
std::vector<DirectoryEntry> directory_of(std::string_view directory) {
    std::vector<DirectoryEntry> entries;
    for (std::size_t at = 0; at + kDirectoryEntrySize <= directory.size();
         at += kDirectoryEntrySize) {
        DirectoryEntry entry;
        // The length is in bytes and must fit the 64-byte name field in whole UTF-16 units.
        const std::uint16_t name_bytes = read_u16(directory, at + 64);
        if (name_bytes > 64 || name_bytes % 2 != 0) {
            damaged("目录项名称长度无效");
        }
        for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
            entry.name.push_back(static_cast<char16_t>(read_u16(directory, at + i)));
        }
        // The stored length counts the terminator: "Workbook" takes 8 * 2 + 2 = 18 bytes. Without
        // removing it the comparison in is_workbook_stream would fail.
        while (!entry.name.empty() && entry.name.back() == u'\0') {
            entry.name.pop_back();
        }
        entry.type = static_cast<std::uint8_t>(directory[at + 66]);
        entry.start = read_u32(directory, at + 116);
        entry.size = read_u32(directory, at + 120);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool is_workbook_stream(const DirectoryEntry& entry) {
    return entry.type == 2 && (entry.name == u"Workbook" || entry.name == u"Book");
}

// The shortest length each record that FreeXL reads may have, in the smaller of the BIFF5
// and BIFF8 layouts.
std::size_t shortest_record(std::uint16_t type) {
    switch (type) {
        case 0x0809:  // BOF
            return 4;
        case 0x0200:  // DIMENSIONS
            return 10;
        case 0x00FD:  // LABELSST
        case 0x027E:  // RK
            return 10;
        case 0x0203:  // NUMBER
            return 14;
        case 0x00BD:  // MULRK
            return 12;
        case 0x0205:  // BOOLERR
        case 0x0204:  // LABEL
        case 0x00D6:  // RSTRING
        case 0x00FC:  // SST
            return 8;
        case 0x0006:  // FORMULA
            return 20;
        case 0x0085:  // BOUNDSHEET
            return 7;
        case 0x041E:  // FORMAT
            return 3;
        case 0x00E0:  // XF
            return 16;
        case 0x0201:  // BLANK
        case 0x00BE:  // MULBLANK
            return 6;
        case 0x0042:  // CODEPAGE
        case 0x0022:  // DATEMODE
        case 0x0207:  // STRING
            return 2;
        // Other record types have no minimum here, so an empty body is accepted.
        default:
            return 0;
    }
}

// Whether a BIFF8 string of count characters, whose option flags are at flags_at, fits in
// the record.
bool string_fits(std::string_view record, std::size_t count, std::size_t flags_at) {
    // The caller must make sure that flags_at lies inside the record, since this index is
    // unchecked. The lowest flag bit selects two-byte characters: 5 of them with flags at 8 need 8
    // + 1 + 10 = 19 bytes.
    const std::size_t width = (static_cast<unsigned char>(record[flags_at]) & 1) != 0 ? 2 : 1;
    return flags_at + 1 + count * width <= record.size();
}

// The record checks that need the BIFF8 layout (Excel 97 and later).
void check_biff8_record(std::uint16_t type, std::string_view record) {
    const bool fits = [&] {
        switch (type) {
            case 0x0200:  // DIMENSIONS: rows and columns within Excel 97's grid
                // The second number of each pair is the upper bound and may equal the grid size
                // itself. Equal bounds pass, so a sheet with 0 and 0 is accepted.
                return record.size() >= 14 && read_u32(record, 4) <= 65536 &&
                       read_u16(record, 10) <= 256 && read_u32(record, 0) <= read_u32(record, 4) &&
                       read_u16(record, 8) <= read_u16(record, 10);
            case 0x0204:  // LABEL
                // The size test guards the flag byte at offset 8, which string_fits reads without
                // a check; the two string cases below do the same for offsets 7 and 4.
                return record.size() >= 9 && string_fits(record, read_u16(record, 6), 8);
            case 0x0085:  // BOUNDSHEET
                return record.size() >= 8 &&
                       string_fits(record, static_cast<unsigned char>(record[6]), 7);
            case 0x041E:  // FORMAT
                return record.size() >= 5 && string_fits(record, read_u16(record, 2), 4);
            case 0x00BD:  // MULRK: one 6-byte value per column
                // The first column is at offset 2 and the last in the final two bytes, leaving 6
                // bytes of fixed fields. A record of 18 bytes has (18 - 6) / 6 = 2 values, so
                // columns 3 to 4 fit and 3 to 5 do not. The subtraction cannot wrap, as
                // check_records has already required 12 bytes.
                return (record.size() - 6) % 6 == 0 &&
                       read_u16(record, record.size() - 2) >= read_u16(record, 2) &&
                       static_cast<std::size_t>(read_u16(record, record.size() - 2) -
                                                read_u16(record, 2) + 1) == (record.size() - 6) / 6;
            default:
                return true;
        }
    }();
    if (!fits) {
        damaged("记录内容与长度不符");
    }
}

// Walks the strings of a BIFF8 shared-string table, whose bytes continue in the CONTINUE
// records after it (each continued run of characters starts with a fresh option byte).
class SharedStringTableCheck {
  public:
    // Needs at least one segment, because reading starts in the first without testing for it.
    explicit SharedStringTableCheck(std::vector<std::string_view> segments)
        : segments_(std::move(segments)) {}

    void check(std::uint32_t count) {
        // The count may be far too large without harm to the loop's end: each string takes at
        // least three bytes, so running out of segments throws.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::size_t characters = take_u16();
            const unsigned char flags = take_byte();
            std::size_t wide = flags & 1;
            // The order of these two reads follows the layout: the number of formatting runs, then
            // the extension size, both before the characters although their data comes after them.
            const std::size_t runs = (flags & 8) != 0 ? take_u16() : 0;
            const std::size_t extension = (flags & 4) != 0 ? take_u32() : 0;
            while (characters > 0) {
                // Characters that go on in the next segment start with a new option byte, which
                // may change their width. With 8 bytes left, a string of 10 wide characters takes
                // 4 here; the other 6 then need 12 bytes, or 6 if the new byte says narrow.
                if (offset_ == segments_[segment_].size()) {
                    next_segment();
                    wide = take_byte() & 1;
                }
                const std::size_t fit = (segments_[segment_].size() - offset_) >> wide;
                // No room for a whole character, for example one byte left when characters are two
                // bytes wide: a character may not be split between segments.
                if (fit == 0) {
                    damaged("共享字符串表不完整");
                }
                const std::size_t taken = std::min(fit, characters);
                offset_ += taken << wide;
                characters -= taken;
            }
            // Each formatting run takes 4 bytes. This data also crosses segments, but without a
            // new option byte, which is why skip reads none.
            skip(runs * 4 + extension);
        }
    }

  private:
    void next_segment() {
        if (++segment_ >= segments_.size()) {
            damaged("共享字符串表不完整");
        }
        offset_ = 0;
    }
    unsigned char take_byte() {
        // A loop rather than a single test, so that empty segments are passed over.
        while (offset_ == segments_[segment_].size()) {
            next_segment();
        }
        return static_cast<unsigned char>(segments_[segment_][offset_++]);
    }
    std::size_t take_u16() {
        // The low byte is read in a statement of its own, because the operands of | have no fixed
        // order and both calls move the offset.
        const std::size_t low = take_byte();
        return low | std::size_t{take_byte()} << 8;
    }
    std::size_t take_u32() {
        const std::size_t low = take_u16();
        return low | take_u16() << 16;
    }
    void skip(std::size_t count) {
        while (count > 0) {
            if (offset_ == segments_[segment_].size()) {
                next_segment();
            }
            const std::size_t step = std::min(count, segments_[segment_].size() - offset_);
            offset_ += step;
            count -= step;
        }
    }

    // segment_ and offset_ together form the read position; next_segment is the one place that
    // moves to another segment.
    std::vector<std::string_view> segments_;
    std::size_t segment_ = 0;
    std::size_t offset_ = 0;
};

struct Record {
    std::uint16_t type;
    std::string_view body;
};

// Splits the stream into records of a 2-byte type, a 2-byte length and the body: a length of 16 at
// offset 0 puts the next record at 20. The bodies are views into the stream. Fewer than four bytes
// left at the end are ignored, and zero padding reads as empty records of type 0.
std::vector<Record> records_of(std::string_view stream) {
    std::vector<Record> records;
    std::size_t at = 0;
    while (at + 4 <= stream.size()) {
        const std::size_t length = read_u16(stream, at + 2);
        if (at + 4 + length > stream.size()) {
            damaged("记录长度超出工作簿数据流");
        }
        records.push_back({read_u16(stream, at), stream.substr(at + 4, length)});
        at += 4 + length;
    }
    return records;
}

void check_records(std::string_view stream) {
    constexpr std::uint16_t kContinue = 0x003C;
    const std::vector<Record> records = records_of(stream);
    bool biff8 = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto [type, body] = records[i];
        // Comes before the other checks because they build on it: the version read at a BOF, the
        // substr(8) of the string table and the subtraction for MULRK rely on these minimum
        // lengths.
        if (body.size() < shortest_record(type)) {
            damaged("记录过短");
        }
        if (type == 0x0809) {
            // Set again at each BOF, so the layout follows the part of the stream being read.
            // Until a BOF announces BIFF8, records get just the length check.
            biff8 = read_u16(body, 0) == 0x0600;
        } else if (biff8 && type == 0x00FC) {
            // The table's first 8 bytes are two counters; the strings start after them. The
            // CONTINUE records that follow directly are added as further segments, and the main
            // loop later passes over them without a further check.
            std::vector<std::string_view> segments{body.substr(8)};
            for (std::size_t next = i + 1; next < records.size() && records[next].type == kContinue;
                 ++next) {
                segments.push_back(records[next].body);
            }
            // The count at offset 4 is the number of strings stored in the table, which is how
            // many the walk has to find.
            SharedStringTableCheck(std::move(segments)).check(read_u32(body, 4));
        } else if (biff8) {
            check_biff8_record(type, body);
        }
    }
}

}  // namespace

void check_xls_structure(const std::string& path) {
    std::ifstream file(platform::path_from_utf8(path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream failed and yields no bytes. Testing it
    // here reports it as unreadable rather than as an incomplete header.
    if (!file.eof() && file.fail()) {
        throw SheetFormatError("无法读取文件");
    }
    // Keeps a view of bytes, which must therefore stay alive and unchanged as long as compound is
    // used.
    const CompoundFile compound(bytes);
    const std::vector<DirectoryEntry> entries =
        directory_of(compound.whole_chain(compound.directory_start()));
    // The first entry must be the root, because its chain is where the mini stream is found.
    if (entries.empty() || entries.front().type != 5) {
        damaged("目录无效");
    }
    for (const DirectoryEntry& entry : entries) {
        if (!is_workbook_stream(entry)) {
            continue;
        }
        // The stream's size decides where it is stored: from the cutoff in the header upwards it
        // has normal sectors, below that it lies in the mini stream. With a cutoff of 4096, a
        // stream of 4096 bytes is read through chain and one of 4095 through mini_chain.
        if (entry.size >= compound.mini_cutoff()) {
            check_records(compound.chain(entry.start, entry.size));
        } else {
            // The mini stream is itself a normal chain that starts at the root entry, while the
            // links between its small sectors come from a separate table.
            const DirectoryEntry& root = entries.front();
            const std::string mini_stream = compound.chain(root.start, root.size);
            const std::vector<std::uint32_t> mini_fat =
                compound.table_of(compound.whole_chain(compound.mini_fat_start()));
            check_records(compound.mini_chain(entry.start, entry.size, mini_stream, mini_fat));
        }
        return;
    }
    // Reached when the directory is sound but holds no stream under either workbook name.
    throw SheetFormatError("xls 文件中没有工作簿数据");
}

}  // namespace tessel::data
