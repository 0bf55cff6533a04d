// How single cell values become text: numbers, date serials, ISO dates, date formats.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tessel_analyzer/data/date_styles.hpp"
#include "tessel_analyzer/data/number_text.hpp"

namespace tessel::data {
namespace {

// An 18-digit identity number does not fit a double exactly, so whole numbers have to be expanded
// from their digits and not from a parsed value.
TEST(NumberText, WholeNumbersKeepEveryDigitAndOthersTakeTheirShortestForm) {
    // For 1.101011990010112e+17 the point moves 17 places across 15 decimals, so two zeros are
    // appended. 2.2999999999999998 is the same double as 2.3 and takes the shorter form, while
    // 0.30000000000000004 differs from 0.3 and stays. Malformed text, a trailing space, inf, nan
    // and exponents out of range give no value.
    const struct {
        const char* raw;
        std::optional<std::string> text;
    } cases[] = {
        {"13800138000", "13800138000"},
        {"110101199001011234", "110101199001011234"},  // beyond a double's 15-17 digits
        {"1.3800138E10", "13800138000"},
        {"1.3800138e+10", "13800138000"},
        {"1E+20", "100000000000000000000"},
        {"1.101011990010112e+17", "110101199001011200"},
        {"12.0", "12"},
        {"007", "7"},
        {"+5", "5"},
        {"-42", "-42"},
        {"-0", "0"},
        {"0.000", "0"},
        {"1.50", "1.5"},
        {"0.1", "0.1"},
        {"-0.25", "-0.25"},
        {"2.2999999999999998", "2.3"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"1E-5", "0.00001"},
        {"123.456E1", "1234.56"},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1e", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12 ", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"1e99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number_text(c.raw), c.text) << c.raw;
    }
}

// 1e21 is beyond a 64-bit integer and must still print all its digits. Negative zero loses its
// sign.
TEST(NumberText, DoublesPrintWithoutExponent) {
    EXPECT_EQ(double_text(13800138000.0), "13800138000");
    EXPECT_EQ(double_text(0.1), "0.1");
    EXPECT_EQ(double_text(-0.0), "0");
    EXPECT_EQ(double_text(1e-7), "0.0000001");
    EXPECT_EQ(double_text(1e21), "1000000000000000000000");
}

TEST(SerialDateText, SerialsInBothDateSystems) {
    // The fraction is the part of a day: 0.4375 times 24 is 10.5 hours, thus 10:30. A serial of
    // 0.5 has no day in the 1900 system and gives a time alone. Serials 59 and 61 are consecutive
    // real dates because that system counts a 29 February 1900 that did not exist.
    const struct {
        double serial;
        bool date1904;
        std::optional<std::string> text;
    } cases[] = {
        {45296, false, "2024-01-05"},
        {45296.4375, false, "2024-01-05 10:30:00"},
        {45296.999999999, false, "2024-01-06"},  // rounds to the next midnight
        {0.5, false, "12:00:00"},
        {1, false, "1900-01-01"},
        {59, false, "1900-02-28"},
        {61, false, "1900-03-01"},
        {2958465, false, "9999-12-31"},
        {0, true, "1904-01-01"},
        {43834.25, true, "2024-01-05 06:00:00"},
        {-1, false, std::nullopt},
        {2958466, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serial_date_text(c.serial, c.date1904), c.text) << c.serial;
    }
}

// Fractions of a second are cut and a zone offset is dropped without shifting the time, so
// 10:30:15.250+08:00 stays 10:30:15. Missing seconds become 00, and text that is no date comes
// back unchanged.
TEST(IsoDateText, DatesAndTimesOfTheDateCellType) {
    const struct {
        const char* raw;
        const char* text;
    } cases[] = {
        {"2024-01-05T00:00:00", "2024-01-05"},
        {"2024-01-05T10:30:00Z", "2024-01-05 10:30:00"},
        {"2024-01-05T10:30:15.250+08:00", "2024-01-05 10:30:15"},
        {"2024-01-05T10:30", "2024-01-05 10:30:00"},
        {"2024-01-05 08:00:01", "2024-01-05 08:00:01"},
        {"2024-01-05", "2024-01-05"},
        {"10:30:00", "10:30:00"},
        {"二〇二四年", "二〇二四年"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iso_date_text(c.raw), c.text) << c.raw;
    }
}

TEST(DateFormats, CodesThatShowDatesOrTimes) {
    // Letters count only outside quotes, escapes and bracketed tags: the d in "days", in \d and in
    // [Red] makes no date. Elapsed hours such as [h] are the exception among brackets.
    const struct {
        const char* code;
        bool is_date;
    } cases[] = {
        {"yyyy-mm-dd", true},
        {"yyyy\"年\"m\"月\"d\"日\"", true},
        {"[$-804]yyyy/m/d", true},
        {"h:mm:ss AM/PM", true},
        {"[h]:mm", true},
        {"[Red]dd/mm", true},
        {"General", false},
        {"0.00", false},
        {"#,##0.00_);[Red](#,##0.00)", false},
        {"0.00E+00", false},
        {"@", false},
        {"\"days\" 0", false},
        {"0\\d", false},
        {"[Red]0", false},
        {"[DBNum1][$-804]General", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_date_format_code(c.code), c.is_date) << c.code;
    }
    // Built-in formats are recognised by number, without a code to inspect. The two lists test
    // both sides of the edges at 22 and 23 and at 44 and 45.
    for (const unsigned id : {14u, 22u, 31u, 45u, 47u, 57u}) {
        EXPECT_TRUE(is_builtin_date_format(id)) << id;
    }
    for (const unsigned id : {0u, 1u, 2u, 10u, 11u, 23u, 44u, 49u}) {
        EXPECT_FALSE(is_builtin_date_format(id)) << id;
    }
}

}  // namespace
}  // namespace tessel::data
