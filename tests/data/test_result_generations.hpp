#pragma once

// The workbook contents that the rewrite-loop helper writes and the kill test checks.

#include <string>
#include <vector>

#include "tessel_analyzer/person_record.hpp"

namespace tessel::test {

// The records of one generation of the rewrite loop: their number and every value depend
// on the generation, so a workbook that mixes two generations or lacks rows shows at once.
inline std::vector<PersonRecord> generation_records(int generation) {
    std::vector<PersonRecord> records;
    const int count = 150 + generation % 50;
    for (int i = 0; i < count; ++i) {
        const std::string tag = std::to_string(generation) + "-" + std::to_string(i);
        records.push_back({{field::full_name, "姓名" + tag},
                           {field::id_number, "1101011990" + std::to_string(10000000 + i)},
                           {field::insurance_type, "城乡居民基本医疗保险"},
                           {field::payment_date, "2025-09-0" + std::to_string(1 + i % 9)},
                           {field::remark, "第" + tag + "次"}});
    }
    return records;
}

}  // namespace tessel::test
