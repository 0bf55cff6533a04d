/*
 * Builds the new-version dialog from the fields of a version-check reply and reacts to its two
 * buttons. The constructor lays out the widgets and connects the buttons; show_over then sizes,
 * places and shows the dialog without blocking. The download button hands a checked address to the
 * open_url_ callback before closing, the other button only closes. Closing deletes the dialog, so
 * pointers to it and to its public widgets hold only until then.
 */
#include "app_gui/update/update_dialog.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app_gui/app_styles.hpp"
#include "app_gui/update/version_check.hpp"

namespace tessel::gui {
namespace {

constexpr int kChangelogLines = 10;
constexpr int kChangelogCharacters = 60;

// Creates the read-only notes box as a child of parent, which owns it. Its minimum size is worked
// out from the font, so it shows about ten lines of sixty digits whatever the font's size.
QPlainTextEdit* make_changelog_view(QWidget* parent, const QString& changelog) {
    auto* view = new QPlainTextEdit(parent);
    // The style sheet's selector below matches this name; renaming one without the other loses the
    // background.
    view->setObjectName(QStringLiteral("update_changelog"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setWordWrapMode(QTextOption::WordWrap);
    view->setStyleSheet(QStringLiteral("QPlainTextEdit#update_changelog { background: #f8fafc; }"));
    view->setFont(default_font());
    // Set as plain text, so markup in the service's notes appears literally; empty notes give way
    // to a hint to look at the website.
    view->setPlainText(changelog.isEmpty() ? QStringLiteral("请前往官网查看更新内容。")
                                           : changelog);
    // Measured only after setFont, otherwise the size would follow the widget's earlier font.
    const QFontMetrics metrics(view->font());
    const int frame = 2 * view->frameWidth();
    const int document_margin = 2 * static_cast<int>(view->document()->documentMargin());
    view->setMinimumSize(kChangelogCharacters * metrics.horizontalAdvance(QLatin1Char('0')) +
                             frame + document_margin,
                         kChangelogLines * metrics.lineSpacing() + frame + document_margin);
    return view;
}

}  // namespace

bool is_web_address(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    return address.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !address.host().isEmpty();
}

UpdateDialog::UpdateDialog(QWidget* owner, const QVariantMap& info,
                           const std::optional<QIcon>& icon,
                           std::function<void(const QUrl&)> open_url)
    : QDialog(owner),
      download_url_(reply_text(info, QStringLiteral("download_url"))),
      open_url_(std::move(open_url)) {
    setObjectName(QStringLiteral("update_dialog"));
    // Qt deletes the dialog after it closes, so it has to be created with new and not on the
    // stack.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("发现新版本"));
    setStyleSheet(QStringLiteral("QDialog#update_dialog { background: #ffffff; }"));
    if (icon) {
        setWindowIcon(*icon);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    version_label = new QLabel(
        QStringLiteral("检测到最新版本：") + reply_text(info, QStringLiteral("latest_version")),
        this);
    // The version text comes from the service: shown as it is, never as markup.
    version_label->setTextFormat(Qt::PlainText);
    version_label->setFont(default_font());
    version_label->setContentsMargins(18, 10, 18, 10);
    version_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(version_label);

    auto* changelog_row = new QHBoxLayout();
    changelog_row->setContentsMargins(16, 0, 16, 10);
    changelog_view = make_changelog_view(this, reply_text(info, QStringLiteral("changelog")));
    changelog_row->addWidget(changelog_view);
    layout->addLayout(changelog_row, 1);

    auto* button_row = new QHBoxLayout();
    button_row->setContentsMargins(16, 0, 16, 12);
    button_row->setSpacing(0);
    download_btn = new QPushButton(QStringLiteral("前往官网下载"), this);
    apply_style(download_btn, NamedStyle::Accent);
    later_btn = new QPushButton(QStringLiteral("稍后"), this);
    apply_style(later_btn, NamedStyle::Ghost);
    button_row->addWidget(download_btn);
    button_row->addSpacing(10);
    button_row->addWidget(later_btn);
    button_row->addStretch(1);
    layout->addLayout(button_row);

    // Enter and Escape do nothing here: no button is a default one and Escape is not bound.
    download_btn->setAutoDefault(false);
    later_btn->setAutoDefault(false);
    // With this as context, the connection ends when the dialog is destroyed.
    connect(download_btn, &QPushButton::clicked, this, [this] { open_download_page(); });
    connect(later_btn, &QPushButton::clicked, this, &QDialog::close);
}

void UpdateDialog::show_over(const QWidget* owner) {
    // Has to come before width() and height() are read, since the centring below needs the final
    // size.
    adjustSize();
    const QPoint origin = owner->mapToGlobal(QPoint(0, 0));
    // For an owner 1000 wide and a dialog 520 wide the offset is 240; for an owner 400 wide it
    // would be -60 and becomes 0, which keeps the dialog's left edge at the owner's.
    move(origin.x() + std::max((owner->width() - width()) / 2, 0),
         origin.y() + std::max((owner->height() - height()) / 2, 0));
    show();
}

void UpdateDialog::keyPressEvent(QKeyEvent* event) {
    // QDialog would close on Escape. The event is accepted so that it does not travel on to the
    // parent widget.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UpdateDialog::open_download_page() {
    // Strict parsing makes a malformed address invalid instead of repairing it, so is_web_address
    // then refuses it.
    const QUrl address(download_url_, QUrl::StrictMode);
    if (is_web_address(address)) {
        open_url_(address);
    }
    // Reached for a refused address as well: the click then closes the dialog and opens nothing.
    close();
}

}  // namespace tessel::gui
