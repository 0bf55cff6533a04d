/*
 * Styling is split between one style sheet for the window, which holds colours, borders and
 * padding, and apply_style, which tags a single widget with a dynamic property and sets its font
 * in code. The sheet's selectors match the property's text, so the names returned by info_of must
 * be spelled exactly as they are in the sheet. Fonts come from app_font, which gives styled and
 * unstyled widgets the same family list.
 */
#include "app_gui/app_styles.hpp"

#include <QVariant>
#include <QWidget>

namespace tessel::gui {
namespace {

// The selectors in window_style_sheet spell this name out, so a change here must be made there too
// or no named style matches.
constexpr const char* kStyleProperty = "tesselStyle";

struct StyleInfo {
    const char* name;
    int points;  // 0: the widget keeps its font
    bool bold;
};

// The switch has no default, so a compiler can warn about a NamedStyle without a case. The return
// after it gives an empty name and leaves the font alone.
StyleInfo info_of(NamedStyle style) {
    switch (style) {
        case NamedStyle::Card:
            return {"Card", 0, false};
        case NamedStyle::Info:
            return {"Info", 0, false};
        case NamedStyle::Title:
            return {"Title", 18, true};
        case NamedStyle::SubTitle:
            return {"SubTitle", 11, false};
        case NamedStyle::InfoTitle:
            return {"InfoTitle", 12, true};
        case NamedStyle::InfoValue:
            return {"InfoValue", 11, false};
        // Shared by buttons and the progress bar; the sheet tells them apart by widget class.
        case NamedStyle::Accent:
            return {"Accent", 11, true};
        case NamedStyle::Ghost:
            return {"Ghost", 10, false};
    }
    return {"", 0, false};
}

}  // namespace

QFont app_font(int points, bool bold) {
    QFont font;
    // Windows 8 and later have YaHei UI; Windows 7 YaHei; SimSun is on every Chinese Windows.
    // The last two serve Linux.
    font.setFamilies({QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

QFont default_font() {
    return app_font(11);
}

QString window_style_sheet() {
    // Where two matching rules are equally specific the later one wins, so QPushButton:disabled
    // must stay below the Ghost rule for a disabled Ghost button to turn grey. Accent:disabled is
    // more specific and keeps its white text.
    return QStringLiteral(R"(
QWidget#tessel_root { background: #ffffff; }
QFrame { background: #ffffff; }
QFrame[tesselStyle="Card"] { background: #ffffff; border: 0px solid #e2e8f0; }
QFrame[tesselStyle="Info"] { background: #eef2ff; border: 0px; }
QLabel { background: #ffffff; color: #0f172a; border: 0px; }
QLabel[tesselStyle="Title"] { background: #ffffff; color: #2563eb; }
QLabel[tesselStyle="SubTitle"] { background: #ffffff; color: #475569; }
QLabel[tesselStyle="InfoTitle"] { background: #eef2ff; color: #2563eb; }
QLabel[tesselStyle="InfoValue"] { background: #eef2ff; color: #0f172a; }
QPushButton[tesselStyle="Accent"] {
    background: #2563eb; color: #ffffff; padding: 8px; border: 0px;
}
QPushButton[tesselStyle="Accent"]:hover { background: #3b82f6; }
QPushButton[tesselStyle="Ghost"] {
    background: #ffffff; color: #0f172a; padding: 6px; border: 1px solid #cbd5e1;
}
QPushButton[tesselStyle="Ghost"]:hover { background: #e8eef5; }
QPushButton:disabled { color: #999999; }
QPushButton[tesselStyle="Accent"]:disabled { background: #93b4f5; color: #ffffff; }
QProgressBar[tesselStyle="Accent"] {
    background: #e2e8f0; border: 0px; min-height: 14px; max-height: 14px;
}
QProgressBar[tesselStyle="Accent"]::chunk { background: #2563eb; }
QCheckBox#search_checkbox {
    background: #ffffff; color: #0f172a; border: 0px; outline: none;
}
QCheckBox#search_checkbox:hover { background: #f1f5f9; color: #0f172a; }
)");
}

// Call this before the widget is first shown: Qt does not re-evaluate property selectors by itself
// when a dynamic property changes later.
void apply_style(QWidget* widget, NamedStyle style) {
    const StyleInfo info = info_of(style);
    widget->setProperty(kStyleProperty, QString::fromLatin1(info.name));
    if (info.points > 0) {
        widget->setFont(app_font(info.points, info.bold));
    }
}

}  // namespace tessel::gui
