#pragma once

// Helpers shared by the result-workbook tests and their helper programs.

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessel::test {

namespace fs = std::filesystem;

// A fresh folder of the test's own, removed with everything in it at the end.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tessel-result-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Names in a folder, sorted.
inline std::vector<std::string> folder_listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs a Python script with Debian's interpreter (which has openpyxl) and gives its standard
// output as JSON. The script is written into folder; arguments are paths inside it.
inline nlohmann::json run_python(const TempFolder& folder, const std::string& script,
                                 const std::vector<fs::path>& arguments) {
    const fs::path script_path = folder / "peer.py";
    write_file(script_path, script);
    std::string command = std::string(TESSEL_TEST_PYTHON) + " '" + script_path.string() + "'";
    for (const fs::path& argument : arguments) {
        command += " '" + argument.string() + "'";
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("cannot start " + command);
    }
    std::string output;
    std::array<char, 4096> buffer;
    while (const std::size_t got = fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), got);
    }
    if (pclose(pipe) != 0) {
        throw std::runtime_error("python peer failed: " + command + "\n" + output);
    }
    return nlohmann::json::parse(output);
}

// openpyxl's view of each workbook given: sheet names, and for the first sheet the cell
// grid (values as openpyxl reads them, null for empty cells), the type letter and number
// format of each cell, whether any cell carries a link, and column B's width.
inline const char* kOpenpyxlDump = R"(
import json, sys, openpyxl
result = []
for path in sys.argv[1:]:
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    rows, types, formats, links = [], [], [], False
    if sheet.max_row > 1 or sheet.max_column > 1 or sheet.cell(1, 1).value is not None:
        for row in sheet.iter_rows():
            rows.append([cell.value for cell in row])
            types.append([cell.data_type for cell in row])
            formats.append([cell.number_format for cell in row])
            links = links or any(cell.hyperlink is not None for cell in row)
    result.append({"sheets": book.sheetnames, "rows": rows, "types": types,
                   "formats": formats, "links": links,
                   "width_b": sheet.column_dimensions["B"].width})
print(json.dumps(result, ensure_ascii=False))
)";

inline nlohmann::json openpyxl_dump(const TempFolder& folder,
                                    const std::vector<fs::path>& workbooks) {
    return run_python(folder, kOpenpyxlDump, workbooks);
}

}  // namespace tessel::test
