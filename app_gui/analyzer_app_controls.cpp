#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app_gui/analyzer_app.hpp"

namespace tessel::gui {

bool AnalyzerApp::_is_completed() const {
    return processed_count >= person_count && person_count > 0;
}

bool AnalyzerApp::_has_partial_result() const {
    return temp_output_path && !temp_output_path->isEmpty() && QFileInfo::exists(*temp_output_path);
}

void AnalyzerApp::_update_start_btn_text(std::optional<bool> running) {
    if (!start_btn) {
        return;
    }
    const bool completed = _is_completed();
    if (completed) {
        start_btn->setText(QStringLiteral("已完成"));
    } else if (_has_partial_result() && processed_count > 0) {
        start_btn->setText(QStringLiteral("继续查询"));
    } else {
        start_btn->setText(QStringLiteral("开始查询"));
    }
    start_btn->setEnabled(!completed && !running.value_or(is_running_task) && !update_required);
    _update_retry_btn(running);
    _update_stop_btn(running);
}

void AnalyzerApp::_update_stop_btn(std::optional<bool> running) {
    if (!stop_btn) {
        return;
    }
    const bool stoppable_run = running.value_or(is_running_task) && stop_asked_ && !*stop_asked_;
    stop_btn->setEnabled(stoppable_run || auto_starts_pending_ > 0);
}

void AnalyzerApp::_update_retry_btn(std::optional<bool> running) {
    if (!retry_btn) {
        return;
    }
    retry_btn->setEnabled(_is_completed() && _has_partial_result() && result_failed_count > 0 &&
                          !running.value_or(is_running_task) && !update_required);
}

void AnalyzerApp::_set_running_state(bool running) {
    if (update_required) {
        _apply_update_lock();
        return;
    }
    const bool effective = running || is_running_task;
    select_btn->setEnabled(!effective);
    save_btn->setEnabled(_has_partial_result());
    if (effective) {
        _stop_mobile_edit();
    }
    search_checkbox->setEnabled(!effective);
    parallel_spin->setEnabled(!effective);
    _update_start_btn_text(effective);
}

}  // namespace tessel::gui
