/*
 * Finds, inside an xlsx zip, the names of the parts that hold the first worksheet, the shared
 * strings and the styles, together with the workbook's date system. The lookup is a chain: the
 * package relationships name the workbook part, the workbook lists its sheets by relationship id,
 * and the workbook's own relationships turn those ids into targets. A target is written relative
 * to the folder of the part that owns it, so it goes through resolve_part_name before it serves as
 * a part name.
 */
#include "tessel_analyzer/data/workbook_parts.hpp"

#include <string_view>
#include <vector>

#include "tessel_analyzer/data/sheet_format_error.hpp"
#include "tessel_analyzer/data/xml_stream.hpp"
#include "tessel_analyzer/data/zip_archive.hpp"

namespace tessel::data {
namespace {

// One link as the relationships part writes it: id is what a sheet refers to, the end of type
// tells the kind of part, and target is not yet resolved.
struct Relationship {
    std::string id;
    std::string type;
    std::string target;
};

class RelationshipsHandler : public XmlHandler {
  public:
    std::vector<Relationship> relationships;

    void start_element(std::string_view name, const char** attributes) override {
        if (name != "Relationship") {
            return;
        }
        // An external target lies outside the zip and cannot name a part, so it is dropped before
        // lookups by id or type can find it.
        const char* mode = xml_attribute(attributes, "TargetMode");
        if (mode != nullptr && std::string_view(mode) == "External") {
            return;
        }
        const char* id = xml_attribute(attributes, "Id");
        const char* type = xml_attribute(attributes, "Type");
        const char* target = xml_attribute(attributes, "Target");
        // An entry lacking one of the three attributes is skipped without an error; a sheet that
        // refers to it simply finds no match.
        if (id != nullptr && type != nullptr && target != nullptr) {
            relationships.push_back({id, type, target});
        }
    }
    void end_element(std::string_view) override {}
};

// The sheets of workbook.xml in their order, by relationship id, and the date system.
class WorkbookHandler : public XmlHandler {
  public:
    std::vector<std::string> sheet_relationship_ids;
    bool date1904 = false;

    void start_element(std::string_view name, const char** attributes) override {
        if (name == "sheet") {
            // The relationship id is r:id; its local name "id" differs from "sheetId".
            if (const char* id = xml_attribute(attributes, "id")) {
                sheet_relationship_ids.emplace_back(id);
            }
        } else if (name == "workbookPr") {
            const char* value = xml_attribute(attributes, "date1904");
            // Both spellings of a true XML boolean count; other text or a missing attribute leaves
            // the 1900 date system.
            date1904 = value != nullptr &&
                       (std::string_view(value) == "1" || std::string_view(value) == "true");
        }
    }
    void end_element(std::string_view) override {}
};

// A missing relationships part gives an empty list rather than an error, which lets
// locate_workbook fall back to its default name.
std::vector<Relationship> read_relationships(const ZipArchive& archive, const std::string& part) {
    RelationshipsHandler handler;
    if (archive.contains(part)) {
        parse_xml_part(archive, part, handler);
    }
    // A member of a local object is not moved implicitly on return, so without std::move the
    // vector would be copied.
    return std::move(handler.relationships);
}

// Compares just the last path segment of the type, because the transitional and strict forms of
// Office Open XML put different prefixes before the same kind. The slash test keeps longer words
// out: a type ending in "/worksheet" matches "worksheet", one ending in "/myworksheet" does not.
// The size test comes first so that the index of that slash cannot go below zero.
bool has_type(const Relationship& relationship, std::string_view kind) {
    const std::string_view type = relationship.type;
    return type.size() > kind.size() && type.ends_with(kind) &&
           type[type.size() - kind.size() - 1] == '/';
}

// The first match wins, and null means there is none. The result points into the given vector, so
// it must not outlive that vector or a change to it.
const Relationship* find_by_type(const std::vector<Relationship>& relationships,
                                 std::string_view kind) {
    for (const Relationship& relationship : relationships) {
        if (has_type(relationship, kind)) {
            return &relationship;
        }
    }
    return nullptr;
}

// Keeps the trailing slash so that a target can be appended directly: "xl/workbook.xml" gives
// "xl/", and a part at the package root gives the empty text.
std::string folder_of(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// "xl/workbook.xml" becomes "xl/_rels/workbook.xml.rels".
std::string relationships_part_of(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    return part.substr(0, name_start) + "_rels/" + part.substr(name_start) + ".rels";
}

std::string locate_workbook(const ZipArchive& archive) {
    const std::vector<Relationship> package = read_relationships(archive, "_rels/.rels");
    if (const Relationship* document = find_by_type(package, "officeDocument")) {
        return resolve_part_name("", document->target);
    }
    // The conventional name, used when the package relationships are missing or name no document.
    // Its existence is checked by locate_workbook_parts.
    return "xl/workbook.xml";
}

}  // namespace

std::string resolve_part_name(const std::string& base_folder, const std::string& target) {
    const bool absolute = !target.empty() && target.front() == '/';
    const std::string path = absolute ? target.substr(1) : base_folder + target;
    // The segments are views into path, which has to stay unchanged until they are joined. Base
    // "xl/" with target "../xl/./a.xml" adds xl, removes it at "..", adds xl again, skips "." and
    // adds a.xml, giving "xl/a.xml".
    std::vector<std::string_view> segments;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment == "..") {
            // A ".." at the package root has nothing to remove and is ignored.
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
    }
    std::string name;
    for (const std::string_view segment : segments) {
        if (!name.empty()) {
            name += '/';
        }
        name += segment;
    }
    return name;
}

WorkbookParts locate_workbook_parts(const ZipArchive& archive) {
    const std::string workbook = locate_workbook(archive);
    if (!archive.contains(workbook)) {
        throw SheetFormatError("文件不是 Excel 工作簿（压缩包中没有 workbook.xml）");
    }
    WorkbookHandler sheets;
    parse_xml_part(archive, workbook, sheets);

    const std::string folder = folder_of(workbook);
    const std::vector<Relationship> relationships =
        read_relationships(archive, relationships_part_of(workbook));

    WorkbookParts parts;
    parts.date1904 = sheets.date1904;
    for (const std::string& id : sheets.sheet_relationship_ids) {
        for (const Relationship& relationship : relationships) {
            // A sheet entry can lead to something else, such as a chart sheet. Asking for the
            // worksheet type as well passes over it, and the search goes on with the next sheet
            // id.
            if (relationship.id == id && has_type(relationship, "worksheet")) {
                parts.first_worksheet = resolve_part_name(folder, relationship.target);
                break;
            }
        }
        // The break above leaves just the inner loop, so a name that has been found must also end
        // the walk over the sheets, or a later sheet would replace the first.
        if (!parts.first_worksheet.empty()) {
            break;
        }
    }
    if (parts.first_worksheet.empty()) {
        throw SheetFormatError("工作簿中没有工作表");
    }
    if (!archive.contains(parts.first_worksheet)) {
        throw SheetFormatError("工作簿缺少工作表部件 " + parts.first_worksheet);
    }
    if (const Relationship* strings = find_by_type(relationships, "sharedStrings")) {
        parts.shared_strings = resolve_part_name(folder, strings->target);
    }
    if (const Relationship* styles = find_by_type(relationships, "styles")) {
        parts.styles = resolve_part_name(folder, styles->target);
    }
    return parts;
}

}  // namespace tessel::data
