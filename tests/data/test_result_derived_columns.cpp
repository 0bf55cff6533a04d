/*
 * Checks the two result columns that are derived from other fields. The insurance scheme decides
 * the person type, and that type together with the payment time decides whether 2026 counts as
 * paid. The values 居民, 职工 and - that the first table expects are the inputs of the second.
 */
#include <gtest/gtest.h>

#include "tessel_analyzer/data/result_workbook.hpp"

namespace tessel::data {
namespace {

struct PersonTypeCase {
    const char* insurance;
    const char* person_type;
};

// Surrounding white space is ignored, but then the whole name must match: an added （大病） already
// gives 职工.
TEST(ResultDerivedColumns, PersonTypeFromTheScheme) {
    const PersonTypeCase cases[] = {
        {"城乡居民基本医疗保险", "居民"},
        {"  城乡居民基本医疗保险\u3000", "居民"},
        {"\u00A0城乡居民基本医疗保险\t", "居民"},
        {"职工基本医疗保险", "职工"},
        {"城乡居民基本医疗保险（大病）", "职工"},
        {"城乡居民", "职工"},
        {"", "-"},
        {"   ", "-"},
        {"\u3000", "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_person_type(c.insurance), c.person_type) << "[" << c.insurance << "]";
    }
}

struct PaidCase {
    const char* person_type;
    const char* pay_date;
    const char* paid;
};

// Only 居民 is judged by time, and the limit itself is excluded: 2025-09-01 00:00:00 gives 否, a
// millisecond later 是. Text that is not wholly a time gives 否.
TEST(ResultDerivedColumns, Paid2026FromPersonTypeAndPaymentTime) {
    const PaidCase cases[] = {
        {"居民", "2025-09-01", "否"},
        {"居民", "2025-09-01 00:00:00", "否"},
        {"居民", "2025-09-01 00:00:01", "是"},
        {"居民", "2025-09-01 00:00:00.001", "是"},
        {"居民", "2025-09-02", "是"},
        {"居民", "2025-08-31 23:59:59", "否"},
        {"居民", "2025-08-31 23:59:59.999", "否"},
        {"居民", "2026-01-15T08:00:00+08:00", "是"},
        {"居民", "2025/10/01", "是"},
        {"居民", "", "否"},
        {"居民", "暂无", "否"},
        {"居民", "2025-09-02 garbage", "否"},
        {"职工", "2025-10-01", "-"},
        {"职工", "", "-"},
        {"-", "2025-10-01", "-"},
        {"-", "", "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_has_paid_2026(c.person_type, c.pay_date), c.paid)
            << c.person_type << " / " << c.pay_date;
    }
}

}  // namespace
}  // namespace tessel::data
