#pragma once

#include <QIcon>
#include <optional>

namespace tessel::gui {

// The window icon, a 256 x 256 RGBA PNG of a blue gear wheel, as Base64 text: byte for byte
// the file app_gui/app_icon.png.
extern const char* const ICON_PNG_BASE64;

// The icon decoded from ICON_PNG_BASE64, or nothing when it cannot be decoded.
std::optional<QIcon> decode_icon(const char* png_base64);

}  // namespace tessel::gui
