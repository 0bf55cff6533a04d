// The settings file's INI form: order, case rules, literal values, what a rewrite carries over,
// and writes that replace the file whole or not at all.

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include "app_gui/settings_file.hpp"
#include "gui_test_support.hpp"

namespace tessel::test {
namespace {

using gui::IniDocument;

// Checks how settings text is parsed, changed and written out again, first in memory and then
// through real files in a temporary folder. Parsing turns text into ordered sections of keys and
// values, set and remove edit them, and serialize gives one normal form with lower-case keys, " =
// " between key and value, and a blank line after each section. The file tests compare that
// serialized form before and after a write, so they notice a change of order as well as of value.
TEST(IniDocument, RewriteKeepsUnknownSectionsOrderAndLiteralValues) {
    const std::string original =
        "; written by hand\n"
        "[vendor]\n"
        "Token = a=b ; not a comment\n"
        "\n"
        "[paths]\n"
        "Input_File =  D:\\数据\\100%完成\\from.xlsx  \n"
        "# dropped comment\n"
        "temp_result = C:\\Users\\x\\%APPDATA%\\r.xlsx\n"
        "processed_count = 3\n"
        "extra_key = kept\n"
        "\n"
        "[login]\n"
        "mobile = \n";
    IniDocument document = IniDocument::parse(original);
    EXPECT_EQ(document.value("paths", "input_file"), "D:\\数据\\100%完成\\from.xlsx");
    // Keys match in any case, while the value keeps its case and loses just the spaces around it.
    // Backslashes and percent signs are plain characters, with no escapes or variables expanded.
    EXPECT_EQ(document.value("paths", "INPUT_FILE"), "D:\\数据\\100%完成\\from.xlsx");
    EXPECT_EQ(document.value("paths", "temp_result"), "C:\\Users\\x\\%APPDATA%\\r.xlsx");
    EXPECT_EQ(document.value("Paths", "input_file"), std::nullopt) << "section names are exact";
    // A key with nothing after the sign gives an empty string, which differs from the std::nullopt
    // of a missing key or section.
    EXPECT_EQ(document.value("login", "mobile"), "");

    // Changing a key leaves it where it stands, and a section that does not exist yet is added at
    // the end.
    document.set("paths", "processed_count", "4");
    document.remove("paths", "temp_result");
    document.set("query", "search_personal_info", "True");
    // Comment lines are gone, but the "; not a comment" part stays because it stands inside a
    // value.
    EXPECT_EQ(document.serialize("\n"),
              "[vendor]\n"
              "token = a=b ; not a comment\n"
              "\n"
              "[paths]\n"
              "input_file = D:\\数据\\100%完成\\from.xlsx\n"
              "processed_count = 4\n"
              "extra_key = kept\n"
              "\n"
              "[login]\n"
              "mobile = \n"
              "\n"
              "[query]\n"
              "search_personal_info = True\n"
              "\n");
}

TEST(IniDocument, ReadsEitherLineEndAndTolerantLines) {
    const IniDocument document = IniDocument::parse(
        "\xEF\xBB\xBF"
        "orphan = before any section\r\n"
        "[paths]\r\n"
        "no delimiter here\r\n"
        "processed_count = 7\r\n"
        "[paths]\r\n"
        "PROCESSED_COUNT = 8\r\n"
        "input_file=x.xlsx");
    // The repeated [paths] joins the first one. The key before any section and the line without a
    // delimiter leave nothing behind.
    ASSERT_EQ(document.sections().size(), 1u);
    EXPECT_EQ(document.value("paths", "processed_count"), "8");
    EXPECT_EQ(document.value("paths", "input_file"), "x.xlsx");
    // The later value wins but keeps the first one's place: 7 becomes 8, still ahead of
    // input_file.
    EXPECT_EQ(document.serialize("\r\n"),
              "[paths]\r\nprocessed_count = 8\r\ninput_file = x.xlsx\r\n\r\n");
}

TEST(IniDocument, BooleanAndIntegerValuesAsTypedByHand) {
    // Empty braces mean no value: text that is not a known word is told apart from false, so a
    // caller can choose its own default.
    const std::pair<const char*, std::optional<bool>> booleans[] = {
        {"1", true},   {"yes", true},    {"YES", true},  {"True", true}, {"On", true}, {"0", false},
        {"no", false}, {"FALSE", false}, {"off", false}, {"maybe", {}},  {"", {}},     {"tru", {}},
    };
    for (const auto& [text, expected] : booleans) {
        EXPECT_EQ(gui::parse_ini_bool(text), expected) << text;
    }
    // Spaces around a number and a single sign are accepted; fractions, trailing letters and two
    // signs are not. The last number exceeds long long and gives no value instead of a clamped
    // one.
    const std::pair<const char*, std::optional<long long>> integers[] = {
        {"5", 5},    {"-3", -3},  {"+12", 12}, {" 4 ", 4},  {"", {}},
        {"3.5", {}}, {"abc", {}}, {"7x", {}},  {"+-1", {}}, {"99999999999999999999999", {}},
    };
    for (const auto& [text, expected] : integers) {
        EXPECT_EQ(gui::parse_ini_integer(text), expected) << text;
    }
}

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The Qt application object has to exist before the tests use the settings functions.
        ensure_application();
        ASSERT_TRUE(folder.isValid());
    }
    QString path() const { return folder.filePath("config.ini"); }

    QTemporaryDir folder;
};

// A missing file is no error, so a first start needs no special case.
TEST_F(SettingsFile, MissingFileReadsAsNoSections) {
    EXPECT_TRUE(gui::read_settings_file(path()).sections().empty());
}

TEST_F(SettingsFile, WriteAndReadBackRoundTrip) {
    IniDocument document;
    document.set("paths", "input_file", "/home/张三/100% 完成/from.xlsx");
    document.set("paths", "processed_count", "12");
    gui::write_settings_file(path(), document);
    const IniDocument back = gui::read_settings_file(path());
    EXPECT_EQ(back.value("paths", "input_file"), "/home/张三/100% 完成/from.xlsx");
    // Serialized text is compared too, which covers order and any key not asked for by name.
    EXPECT_EQ(back.serialize("\n"), document.serialize("\n"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"config.ini"})
        << "no temporary file is left beside the settings file";
}

TEST_F(SettingsFile, ValueWithLineBreakIsRefusedAndTheFileStaysWhole) {
    IniDocument document;
    document.set("login", "mobile", "13900000000");
    gui::write_settings_file(path(), document);
    const std::string before = gui::read_settings_file(path()).serialize("\n");

    // Written as it is, the first value would end the mobile line and open a second [paths], whose
    // input_file would then override the real one when read. The second value holds a lone
    // carriage return, which is refused as well.
    for (const char* value : {"139\n[paths]\ninput_file = evil", "139\r0000"}) {
        // A fresh copy for each value. The set call accepts the text; the refusal comes from the
        // write.
        IniDocument broken = document;
        broken.set("login", "mobile", value);
        EXPECT_THROW(gui::write_settings_file(path(), broken), gui::SettingsFileError);
        EXPECT_EQ(gui::read_settings_file(path()).serialize("\n"), before);
    }
}

TEST_F(SettingsFile, WriteIntoMissingFolderFailsWithItsName) {
    const QString missing = folder.filePath("gone/config.ini");
    try {
        gui::write_settings_file(missing, IniDocument());
        FAIL() << "the write should fail";
    } catch (const gui::SettingsFileError& error) {
        // The write does not create the folder, and the error carries the path so that a message
        // can name it.
        EXPECT_NE(std::string(error.what()).find("gone/config.ini"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace tessel::test
