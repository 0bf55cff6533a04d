#include "tessel_analyzer/services/result_writer.hpp"

#include "tessel_analyzer/data/cell_text.hpp"
#include "tessel_analyzer/data/result_workbook.hpp"
#include "tessel_analyzer/diagnostics.hpp"
#include "tessel_analyzer/platform/freed_memory.hpp"

namespace tessel::services {
namespace {

// Hands the memory freed by a write back to the system when the write ends, however it ends.
struct FreedMemoryReturn {
    FreedMemoryReturn() = default;
    FreedMemoryReturn(const FreedMemoryReturn&) = delete;
    FreedMemoryReturn& operator=(const FreedMemoryReturn&) = delete;
    ~FreedMemoryReturn() { platform::return_freed_memory(); }
};

std::string cut_value_line(const data::CutValue& value, const std::string& id_number) {
    return "身份证号 " + id_number + " 的“" + value.column + "”长 " + std::to_string(value.bytes) +
           " 字节，超过单元格上限 " + std::to_string(data::MAX_CELL_CHARACTERS) +
           " 个字符，已截断后写入第 " + std::to_string(value.row) + " 行";
}

}  // namespace

std::mutex& result_file_lock() {
    static std::mutex lock;
    return lock;
}

std::chrono::steady_clock::duration ResultWriter::write(const std::string& path, const Rows& rows,
                                                        const Wait& wait) {
    std::vector<const PersonRecord*> records;
    records.reserve(rows.size());
    for (const auto& row : rows) {
        records.push_back(row.get());
    }
    const std::lock_guard lock(result_file_lock());
    const auto began = std::chrono::steady_clock::now();
    const FreedMemoryReturn freed_memory_return;
    for (const data::CutValue& value : data::save_person_rows(path, records, wait)) {
        const std::string& id_number = field_of(*records.at(value.row - 2), field::id_number);
        if (reported_.emplace(id_number, value.column).second) {
            diagnostic_line(cut_value_line(value, id_number),
                            cut_value_line(value, masked_id_number(id_number)));
        }
    }
    return std::chrono::steady_clock::now() - began;
}

}  // namespace tessel::services
