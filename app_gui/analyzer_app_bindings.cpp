#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "app_gui/analyzer_app.hpp"
#include "app_gui/build_info.hpp"
#include "app_gui/event_hook.hpp"

namespace tessel::gui {

// Ties the bound values to the widgets that show them and the widgets to their commands.
void AnalyzerApp::_bind_values() {
    file_var.watch([this](const QString& path) { file_entry->setText(path); });
    status_var.watch([this](const QString& text) { status_label->setText(text); });
    progress_var.watch([this](int value) { progress_bar->setValue(value); });
    eta_text_var.watch([this](const QString& text) { estimate_label->setText(text); });
    mobile_var.watch([this](const QString& text) {
        if (mobile_entry->text() != text) {
            mobile_entry->setText(text);
        }
    });
    QObject::connect(mobile_entry, &QLineEdit::textEdited, context_.get(),
                     [this](const QString& text) { mobile_var.set(text); });
    search_personal_var.watch([this](bool ticked) { search_checkbox->setChecked(ticked); });
    QObject::connect(search_checkbox, &QCheckBox::clicked, context_.get(), [this](bool ticked) {
        search_personal_var.set(ticked);
        _persist_search_option();
    });

    summary_var.watch([this](const QString& text) {
        summary_label->setText(text);
        summary_label->setVisible(!text.isEmpty());
    });
    parallel_tabs_var.watch([this](int tabs) { parallel_spin->setValue(tabs); });
    QObject::connect(parallel_spin, &QSpinBox::valueChanged, context_.get(), [this](int tabs) {
        if (tabs != parallel_tabs_var.get()) {
            parallel_tabs_var.set(tabs);
            _persist_parallel_tabs();
        }
    });

    QObject::connect(select_btn, &QPushButton::clicked, context_.get(), [this] { choose_file(); });
    QObject::connect(start_btn, &QPushButton::clicked, context_.get(), [this] { start_run(); });
    QObject::connect(stop_btn, &QPushButton::clicked, context_.get(), [this] { stop_run(); });
    QObject::connect(retry_btn, &QPushButton::clicked, context_.get(), [this] { retry_failed(); });
    QObject::connect(save_btn, &QPushButton::clicked, context_.get(), [this] { save_result(); });
    QObject::connect(site_btn, &QPushButton::clicked, context_.get(),
                     [this] { services_.open_url(QUrl(QString::fromUtf8(PRODUCT_SITE_URL))); });

    // A left click on the read-only field starts an edit; that click is swallowed, so that the
    // insertion cursor stays at the end of the text. While the field is edited, the Return key
    // and the loss of focus save it; at any other time they find no edit and do nothing. The
    // field's context menu takes the focus only while it is open, and the edit goes on, so that
    // its 粘贴 still pastes.
    mobile_field_hook_ = new EventHook(mobile_entry, [this](QEvent* event) {
        if (event->type() == QEvent::FocusOut) {
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
                _persist_mobile();
            }
            return false;
        }
        if (event->type() != QEvent::MouseButtonPress ||
            static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || mobile_editing) {
            return false;
        }
        edit_mobile();
        return mobile_editing;
    });
    QObject::connect(mobile_entry, &QLineEdit::returnPressed, context_.get(),
                     [this] { _persist_mobile(); });
}

}  // namespace tessel::gui
