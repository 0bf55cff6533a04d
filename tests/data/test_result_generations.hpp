#pragma once

// The workbook contents that the helper programs write and the tests check.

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

// `count` records with every field filled, numbered in their ID numbers and remarks: about
// 0.5 KB of worksheet XML a row, so that the size of a write follows the count.
inline std::vector<PersonRecord> filled_records(int count) {
    std::vector<PersonRecord> records;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(10000000 + i);
        records.push_back({{field::full_name, "张三" + number},
                           {field::id_number, "1101011990" + number},
                           {field::mobile, "138" + number},
                           {field::address, "北京市朝阳区某某街道" + number + "号"},
                           {field::insurance_type, "城乡居民基本医疗保险"},
                           {field::payment_date, "2025-10-15 09:30:00"},
                           {field::insurance_place, "北京市朝阳区"},
                           {field::payment_unit, "某某单位" + number},
                           {field::insurance_status, "正常参保"},
                           {field::insurance_identify, "城乡居民"},
                           {field::remark, "第" + number + "人"}});
    }
    return records;
}

}  // namespace tessel::test
