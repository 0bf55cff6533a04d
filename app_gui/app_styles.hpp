#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace tessel::gui {

// The window's named styles. Frames: Card, Info; labels: Title, SubTitle, InfoTitle, InfoValue;
// buttons: Accent, Ghost; the progress bar: Accent.
enum class NamedStyle { Card, Info, Title, SubTitle, InfoTitle, InfoValue, Accent, Ghost };

// The window's font family, "Microsoft YaHei UI", falling back to a CJK family where it is
// missing; sizes in points.
QFont app_font(int points, bool bold = false);

// The style sheet of the whole window: the defaults for frames and labels, every named style
// (selected by apply_style), and the check box of the mobile row (object name
// "search_checkbox"). The active state is the hover state.
QString window_style_sheet();

// Gives the widget a named style: its style-sheet selector and its font.
void apply_style(QWidget* widget, NamedStyle style);

// The font of widgets without a named style.
QFont default_font();

}  // namespace tessel::gui
