#pragma once

#include <QString>
#include <stdexcept>

#include "app_gui/ini_document.hpp"

namespace tessel::gui {

// The settings file could not be read or written; the text names the file and the cause.
class SettingsFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the settings file as UTF-8 INI text; a missing file reads as no sections.
// Throws SettingsFileError when a file is there but cannot be read.
IniDocument read_settings_file(const QString& path);

// Replaces the settings file with the document, atomically: the text goes to a new file beside
// it, which then takes the old one's place, so an interrupted write leaves the old file whole.
// Lines end with CR LF on Windows and LF elsewhere. Throws SettingsFileError, leaving the file
// untouched, when a name or value holds a line break (it would split its line) or the write fails.
void write_settings_file(const QString& path, const IniDocument& document);

}  // namespace tessel::gui
