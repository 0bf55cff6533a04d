#pragma once

// Workbooks that are small on disk and large, or odd, inside: what a hostile or broken file
// may hold. The parts are generated while they are compressed, so that parts of gigabytes
// need no memory. Used by the reader's tests and by bench/data_read.

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::test {

// One part of a package: head, then body repeated count times, then tail.
struct RepeatedPart {
    std::string name;
    std::string head;
    std::string body;
    std::uint64_t count = 0;
    std::string tail;

    std::uint64_t size() const { return head.size() + body.size() * count + tail.size(); }
};

namespace detail {

// The state of one part while libzip reads it: the byte position in the whole part.
struct PartReader {
    const RepeatedPart* part;
    std::uint64_t position = 0;

    // Copies up to length bytes from the current position.
    std::uint64_t read(char* out, std::uint64_t length) {
        std::uint64_t copied = 0;
        while (copied < length && position < part->size()) {
            const std::uint64_t body_end = part->head.size() + part->body.size() * part->count;
            std::string_view piece;
            std::uint64_t offset = 0;
            if (position < part->head.size()) {
                piece = part->head;
                offset = position;
            } else if (position < body_end) {
                piece = part->body;
                offset = (position - part->head.size()) % part->body.size();
            } else {
                piece = part->tail;
                offset = position - body_end;
            }
            const std::uint64_t take =
                std::min<std::uint64_t>(piece.size() - offset, length - copied);
            std::memcpy(out + copied, piece.data() + offset, take);
            copied += take;
            position += take;
        }
        return copied;
    }
};

inline zip_int64_t read_part(void* state, void* data, zip_uint64_t length,
                             zip_source_cmd_t command) {
    auto* reader = static_cast<PartReader*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            reader->position = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return static_cast<zip_int64_t>(reader->read(static_cast<char*>(data), length));
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = reader->part->size();
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: {
            zip_error_t error;
            zip_error_init_with_code(&error, ZIP_ER_INTERNAL);
            return zip_error_to_data(&error, data, length);
        }
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
    }
}

}  // namespace detail

// Writes a zip of the parts, each deflated.
inline void write_repeated_zip(const std::filesystem::path& path,
                               const std::vector<RepeatedPart>& parts) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    std::vector<std::unique_ptr<detail::PartReader>> readers;
    for (const RepeatedPart& part : parts) {
        readers.push_back(std::make_unique<detail::PartReader>(detail::PartReader{&part}));
        zip_source_t* source =
            zip_source_function(archive, detail::read_part, readers.back().get());
        if (source == nullptr || zip_file_add(archive, part.name.c_str(), source, 0) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + part.name);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline constexpr const char* kSheetNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A one-sheet workbook whose sheet data (and shared strings, when given) are repeated parts.
inline void write_repeated_workbook(const std::filesystem::path& path, RepeatedPart rows,
                                    std::optional<RepeatedPart> strings = std::nullopt) {
    const std::string types =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const auto relationships = [](const std::string& items) {
        return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
               "relationships\">" +
               items + "</Relationships>";
    };
    std::string links = "<Relationship Id=\"rId1\" Type=\"" + types +
                        "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    rows.name = "xl/worksheets/sheet1.xml";
    rows.head = std::string("<worksheet xmlns=\"") + kSheetNamespace + "\"><sheetData>" + rows.head;
    rows.tail += "</sheetData></worksheet>";
    std::vector<RepeatedPart> parts = {
        {"_rels/.rels",
         relationships("<Relationship Id=\"rId1\" Type=\"" + types +
                       "officeDocument\" Target=\"xl/workbook.xml\"/>"),
         "", 0, ""},
        {"xl/workbook.xml",
         std::string("<workbook xmlns=\"") + kSheetNamespace +
             "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheets><sheet name=\"人员\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
         "", 0, ""},
        rows};
    if (strings) {
        links += "<Relationship Id=\"rId2\" Type=\"" + types +
                 "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        strings->name = "xl/sharedStrings.xml";
        strings->head = std::string("<sst xmlns=\"") + kSheetNamespace + "\">" + strings->head;
        strings->tail += "</sst>";
        parts.push_back(*strings);
    }
    parts.push_back({"xl/_rels/workbook.xml.rels", relationships(links), "", 0, ""});
    write_repeated_zip(path, parts);
}

inline std::string inline_cell(const std::string& text, const std::string& reference = "") {
    return "<c" + (reference.empty() ? std::string() : " r=\"" + reference + "\"") +
           " t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

inline const std::string kPersonHeader =
    "<row r=\"1\">" + inline_cell("姓名") + inline_cell("身份证号") + "</row>";
inline const std::string kPersonRow =
    "<row>" + inline_cell("张三") + inline_cell("110101199001011234") + "</row>";

// The hostile files, each with what a reader must make of it.

// A header value in the last column (XFD) over `persons` ordinary rows.
inline void write_header_in_last_column(const std::filesystem::path& path, std::uint64_t persons) {
    write_repeated_workbook(path, {"",
                                   "<row r=\"1\">" + inline_cell("姓名") + inline_cell("身份证号") +
                                       inline_cell("备注", "XFD1") + "</row>",
                                   kPersonRow, persons, ""});
}

// A value in the last column of every one of `rows` rows.
inline void write_value_in_last_column_of_every_row(const std::filesystem::path& path,
                                                    std::uint64_t rows) {
    write_repeated_workbook(
        path, {"", kPersonHeader,
               "<row>" + inline_cell("张三") + inline_cell("x", "XFD1") + "</row>", rows, ""});
}

// `count` empty shared strings, the first of them used once.
inline void write_empty_shared_strings(const std::filesystem::path& path, std::uint64_t count) {
    write_repeated_workbook(path, {"", "<row><c t=\"s\"><v>0</v></c></row>", "", 0, ""},
                            RepeatedPart{"", "", "<si><t/></si>", count, ""});
}

// One shared string of `length` characters, referenced by `references` rows.
inline void write_long_shared_string(const std::filesystem::path& path, std::uint64_t length,
                                     std::uint64_t references) {
    write_repeated_workbook(path, {"", "", "<row><c t=\"s\"><v>0</v></c></row>", references, ""},
                            RepeatedPart{"", "<si><t>", "x", length, "</t></si>"});
}

// Nothing but one cell in the sheet's last row.
inline void write_cell_in_last_row(const std::filesystem::path& path) {
    write_repeated_workbook(
        path, {"", "<row r=\"1048576\">" + inline_cell("x", "A1048576") + "</row>", "", 0, ""});
}

// A header and one person whose name is `unit` repeated `count` times.
inline void write_one_long_cell(const std::filesystem::path& path, const std::string& unit,
                                std::uint64_t count) {
    write_repeated_workbook(path, {"", kPersonHeader + "<row><c t=\"inlineStr\"><is><t>", unit,
                                   count, "</t></is></c></row>"});
}

}  // namespace tessel::test
