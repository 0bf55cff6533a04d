/*
 * Decodes Base64 text strictly, so a stray character fails instead of being skipped, and returns
 * nothing unless the bytes also load as a PNG.
 */
#include "app_gui/app_icon.hpp"

#include <QByteArray>
#include <QPixmap>

namespace tessel::gui {

std::optional<QIcon> decode_icon(const char* png_base64) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(png_base64),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    QPixmap pixmap;
    if (!decoded || !pixmap.loadFromData(*decoded, "PNG")) {
        return std::nullopt;
    }
    return QIcon(pixmap);
}

}  // namespace tessel::gui
