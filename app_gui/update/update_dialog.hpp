#pragma once

#include <QDialog>
#include <QIcon>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tessel::gui {

// True for an absolute http or https address with a host: the only kind of address that a
// reply of the update service may make the program open.
bool is_web_address(const QUrl& address);

// The dialog "发现新版本": the new version, its change notes and a button that opens the
// download page. Owned by the main window and kept above it, it takes all input of the
// program while it is open and deletes itself when closed.
class UpdateDialog : public QDialog {
  public:
    // info is the version-check reply. open_url opens an address in the default browser.
    UpdateDialog(QWidget* owner, const QVariantMap& info, const std::optional<QIcon>& icon,
                 std::function<void(const QUrl&)> open_url);

    // Sizes the dialog to its content, centres it over owner (never left of or above owner's
    // top-left corner) and shows it without waiting for it to close.
    void show_over(const QWidget* owner);

    QLabel* version_label = nullptr;
    QPlainTextEdit* changelog_view = nullptr;
    QPushButton* download_btn = nullptr;
    QPushButton* later_btn = nullptr;

  protected:
    // No keys are bound: Escape does not close the dialog.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void open_download_page();

    QString download_url_;
    std::function<void(const QUrl&)> open_url_;
};

}  // namespace tessel::gui
