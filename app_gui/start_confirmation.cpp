/*
 * A modal question with a start and a cancel button. The constructor builds the layout and
 * connects the buttons to accept and reject; ask then sizes and places the dialog, runs it until
 * it is answered and turns the result into a bool.
 */
#include "app_gui/start_confirmation.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app_gui/app_styles.hpp"

namespace tessel::gui {

// main_window must not be null and must outlive the dialog, since place_over_main_window reads its
// position and size.
StartConfirmation::StartConfirmation(QWidget* main_window, const QString& message,
                                     const std::optional<QIcon>& icon)
    : QDialog(main_window), main_window_(main_window) {
    setObjectName(QStringLiteral("start_confirmation"));
    setWindowTitle(QStringLiteral("确认开始查询"));
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("QDialog#start_confirmation { background: #ffffff; }"));
    if (icon) {
        setWindowIcon(*icon);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Holds the dialog at its layout's size hint, so it follows the message's length and cannot be
    // resized by the user.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* text = new QLabel(message, this);
    // By default a label guesses the format, and a message that looks like markup would be shown
    // as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setFont(default_font());
    text->setContentsMargins(20, 14, 20, 14);
    column->addWidget(text);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(16, 0, 16, 16);
    buttons->setSpacing(0);
    auto* start = new QPushButton(QStringLiteral("开始"), this);
    apply_style(start, NamedStyle::Accent);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    apply_style(cancel, NamedStyle::Ghost);
    for (QPushButton* button : {start, cancel}) {
        // Enter is handled by the dialog itself, whichever button has the focus.
        button->setAutoDefault(false);
    }
    buttons->addSpacing(20);
    buttons->addWidget(start);
    buttons->addSpacing(10);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(start, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool StartConfirmation::ask() {
    // Must precede the placement, which centres by width() and height(); before the first show
    // these need not match the layout yet.
    adjustSize();
    place_over_main_window();
    return exec() == QDialog::Accepted;
}

// The handled keys return without calling the base class, so QDialog does not act on them a second
// time.
void StartConfirmation::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            accept();
            return;
        case Qt::Key_Escape:
            reject();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

// Centred over the main window, but never beyond its left or top edge.
void StartConfirmation::place_over_main_window() {
    // A top-level window is moved in screen coordinates, hence the mapping.
    const QPoint origin = main_window_->mapToGlobal(QPoint(0, 0));
    // A 300-wide dialog over an 800-wide window starts 250 from its left edge. A 900-wide one
    // would give -50, which becomes 0.
    const int x = origin.x() + std::max((main_window_->width() - width()) / 2, 0);
    const int y = origin.y() + std::max((main_window_->height() - height()) / 2, 0);
    move(x, y);
}

}  // namespace tessel::gui
