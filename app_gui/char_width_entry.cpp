#include "app_gui/char_width_entry.hpp"

#include <QFontMetrics>

namespace tessel::gui {

QSize CharWidthEntry::sizeHint() const {
    const QSize natural = QLineEdit::sizeHint();
    const QMargins margins = textMargins() + contentsMargins();
    // Room for the frame and the text's own inner margin on both sides.
    constexpr int kFrameRoom = 8;
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * characters_ +
                      margins.left() + margins.right() + kFrameRoom;
    return {width, natural.height()};
}

}  // namespace tessel::gui
