#pragma once

// Workbooks for the reader tests: written by openpyxl and xlwt (independent peers run with
// Debian's python3) or put together part by part with libzip to show one fault at a time.

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "test_result_support.hpp"

namespace tessel::test {

// Writes workbooks with openpyxl, one Python start for all of them: the JSON argument lists
// [path, rows] pairs, rows being an array of arrays, written as the only sheet of that
// workbook. A cell is a string, a number, true/false, null, or {"date": "YYYY-MM-DD"},
// {"datetime": "YYYY-MM-DDTHH:MM:SS"} or {"time": "HH:MM:SS"}.
inline const char* kOpenpyxlWrite = R"(
import datetime, json, sys, openpyxl
def value(cell):
    if isinstance(cell, dict):
        if "date" in cell: return datetime.date.fromisoformat(cell["date"])
        if "datetime" in cell: return datetime.datetime.fromisoformat(cell["datetime"])
        if "time" in cell: return datetime.time.fromisoformat(cell["time"])
    return cell
for path, rows in json.load(open(sys.argv[1], encoding="utf-8")):
    book = openpyxl.Workbook()
    sheet = book.active
    for r, row in enumerate(rows, start=1):
        for c, cell in enumerate(row, start=1):
            if cell is not None:
                sheet.cell(r, c, value(cell))
    book.save(path)
print("null")
)";

// The same for the Excel 97-2003 format with xlwt, a second sheet after the first; dates get
// a date format as Excel's own.
inline const char* kXlwtWrite = R"(
import datetime, json, sys, xlwt
date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
datetime_style = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
for path, rows in json.load(open(sys.argv[1], encoding="utf-8")):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("人员")
    book.add_sheet("第二页").write(0, 0, "不应读到")
    for r, row in enumerate(rows):
        for c, cell in enumerate(row):
            if isinstance(cell, dict) and "date" in cell:
                sheet.write(r, c, datetime.date.fromisoformat(cell["date"]), date_style)
            elif isinstance(cell, dict) and "datetime" in cell:
                sheet.write(r, c, datetime.datetime.fromisoformat(cell["datetime"]), datetime_style)
            elif cell is not None:
                sheet.write(r, c, cell)
    book.save(path)
print("null")
)";

// Workbook path -> its rows.
using WorkbookRows = std::vector<std::pair<fs::path, nlohmann::json>>;

inline void write_with_peer(const TempFolder& folder, const char* script,
                            const WorkbookRows& workbooks) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [path, rows] : workbooks) {
        list.push_back({path.string(), rows});
    }
    const fs::path data = folder / "workbooks.json";
    write_file(data, list.dump());
    run_python(folder, script, {data});
}

inline void write_openpyxl(const TempFolder& folder, const WorkbookRows& workbooks) {
    write_with_peer(folder, kOpenpyxlWrite, workbooks);
}

inline void write_openpyxl(const TempFolder& folder, const nlohmann::json& rows,
                           const fs::path& workbook) {
    write_openpyxl(folder, {{workbook, rows}});
}

inline void write_xlwt(const TempFolder& folder, const nlohmann::json& rows,
                       const fs::path& workbook) {
    write_with_peer(folder, kXlwtWrite, {{workbook, rows}});
}

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes a zip with the entries in order; stored uncompressed unless deflate is asked, so
// that a byte changed in the file is a byte changed in a part's XML.
inline void write_zip(const fs::path& path, const ZipEntries& entries, bool deflate = false) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + name);
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline constexpr const char* kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kRelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kRelationshipTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

inline std::string relationship(const std::string& id, const std::string& type,
                                const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelationshipTypes + type + "\" Target=\"" +
           target + "\"/>";
}

inline std::string relationships(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           items + "</Relationships>";
}

// A worksheet part around the given <row> elements.
inline std::string worksheet(const std::string& rows) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") +
           kMainNamespace + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

inline std::string shared_strings(const std::string& items) {
    return std::string("<sst xmlns=\"") + kMainNamespace + "\">" + items + "</sst>";
}

// A styles part whose cell formats are the given number format ids, after custom formats.
inline std::string styles(const std::string& custom_formats, const std::vector<int>& format_ids) {
    std::string xfs;
    for (const int id : format_ids) {
        xfs += "<xf numFmtId=\"" + std::to_string(id) + "\"/>";
    }
    return std::string("<styleSheet xmlns=\"") + kMainNamespace + "\"><numFmts>" + custom_formats +
           "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs><cellXfs>" + xfs +
           "</cellXfs></styleSheet>";
}

// The parts of a one-sheet xlsx package; the shared strings (at xl/sharedStrings.xml) and
// styles (at xl/styles.xml) are linked when given.
inline ZipEntries xlsx_entries(const std::string& sheet, const std::string& strings = "",
                               const std::string& style_sheet = "",
                               const std::string& workbook_properties = "") {
    std::string links = relationship("rId1", "worksheet", "worksheets/sheet1.xml");
    ZipEntries parts{
        {"_rels/.rels", relationships(relationship("rId1", "officeDocument", "xl/workbook.xml"))},
        {"xl/workbook.xml",
         std::string("<workbook xmlns=\"") + kMainNamespace + "\" xmlns:r=\"" +
             kRelationshipNamespace + "\">" + workbook_properties +
             "<sheets><sheet name=\"人员\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml", sheet}};
    if (!strings.empty()) {
        links += relationship("rId2", "sharedStrings", "sharedStrings.xml");
        parts.emplace_back("xl/sharedStrings.xml", strings);
    }
    if (!style_sheet.empty()) {
        links += relationship("rId3", "styles", "styles.xml");
        parts.emplace_back("xl/styles.xml", style_sheet);
    }
    parts.emplace_back("xl/_rels/workbook.xml.rels", relationships(links));
    return parts;
}

}  // namespace tessel::test
