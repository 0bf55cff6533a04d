#pragma once

#include <map>
#include <string>

namespace tessel {

// One person: field name -> text. A missing field reads as the empty text.
using PersonRecord = std::map<std::string, std::string>;

// Field names shared by the person sheet, the portal lookups and the result workbook.
namespace field {
inline constexpr const char* full_name = "full_name";
inline constexpr const char* id_number = "id_number";
inline constexpr const char* mobile = "mobile";
inline constexpr const char* address = "address";
inline constexpr const char* insurance_type = "insurance_type";
inline constexpr const char* payment_date = "payment_date";
inline constexpr const char* insurance_place = "insurance_place";
inline constexpr const char* payment_unit = "payment_unit";
inline constexpr const char* insurance_status = "insurance_status";
inline constexpr const char* insurance_identify = "insurance_identify";
inline constexpr const char* remark = "remark";
}  // namespace field

// The value of a field, or the empty text when the record lacks it.
inline const std::string& field_of(const PersonRecord& record, const std::string& key) {
    static const std::string empty;
    const auto it = record.find(key);
    return it == record.end() ? empty : it->second;
}

}  // namespace tessel
