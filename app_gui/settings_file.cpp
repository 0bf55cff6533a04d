/*
 * Moves an IniDocument between memory and disk. Reading hands the file's bytes to the parser.
 * Writing first checks the names and values, then serializes the whole document in memory and
 * passes replace_file_atomically a callback that fills the temporary file.
 */
#include "app_gui/settings_file.hpp"

#include <QFile>
#include <fstream>

#include "tessel_analyzer/platform/atomic_replace.hpp"
#include "tessel_analyzer/platform/utf8_path.hpp"

namespace tessel::gui {
namespace {

#ifdef _WIN32
constexpr std::string_view kLineEnd = "\r\n";
#else
constexpr std::string_view kLineEnd = "\n";
#endif

std::string describe(const QString& path) {
    return path.toStdString();
}

bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

void check_writable(const QString& path, const IniDocument& document) {
    for (const IniDocument::Section& section : document.sections()) {
        if (has_line_break(section.name) || section.name.find(']') != std::string::npos) {
            throw SettingsFileError("设置文件 " + describe(path) + " 的节名无效: " + section.name);
        }
        for (const IniDocument::Entry& entry : section.entries) {
            // A value "a", line feed, "b=1" would read back as the value "a" and a new key "b".
            if (has_line_break(entry.key) || has_line_break(entry.value)) {
                throw SettingsFileError("设置项 " + entry.key + " 的值含有换行，无法写入 " +
                                        describe(path));
            }
        }
    }
}

}  // namespace

IniDocument read_settings_file(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw SettingsFileError("无法读取设置文件 " + describe(path) + ": " +
                                file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    return IniDocument::parse(std::string_view(bytes.constData(), bytes.size()));
}

void write_settings_file(const QString& path, const IniDocument& document) {
    // Comes first, so a refused document leaves the disk untouched.
    check_writable(path, document);
    const std::string text = document.serialize(kLineEnd);
    // The engine's atomic replacement also waits for a moment while another program (a
    // virus scanner, a backup tool) holds the file.
    try {
        platform::replace_file_atomically(
            platform::path_from_utf8(path.toStdString()),
            [&text](const std::filesystem::path& temporary) {
                // Binary mode, because the text already has its final line ends; text mode on
                // Windows would turn CR LF into CR CR LF.
                std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
                file.write(text.data(), static_cast<std::streamsize>(text.size()));
                // Closing flushes the buffer, so a write that fails this late still shows in the
                // test below.
                file.close();
                if (!file) {
                    throw std::runtime_error("写入失败");
                }
            });
    } catch (const std::exception& error) {
        // Callers get one exception type naming the path, whichever standard exception the
        // replacement raised.
        throw SettingsFileError("无法写入设置文件 " + describe(path) + ": " + error.what());
    }
}

}  // namespace tessel::gui
