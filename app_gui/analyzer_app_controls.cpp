#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app_gui/analyzer_app.hpp"

namespace tessel::gui {

bool AnalyzerApp::_is_completed() const {
    // An empty job, 0 of 0, does not count as completed.
    return processed_count >= person_count && person_count > 0;
}

bool AnalyzerApp::_has_partial_result() const {
    return temp_output_path && !temp_output_path->isEmpty() && QFileInfo::exists(*temp_output_path);
}

JobPhase AnalyzerApp::_job_phase() const {
    if (is_running_task) {
        if (stop_asked_ && *stop_asked_) {
            return JobPhase::stopping;
        }
        return login_waiting_ ? JobPhase::login_wait : JobPhase::running;
    }
    if (auto_starts_pending_ > 0) {
        return JobPhase::countdown;
    }
    return _is_completed() ? JobPhase::completed : JobPhase::idle;
}

WindowFacts AnalyzerApp::_window_facts() const {
    return {.phase = _job_phase(),
            .update_locked = update_required,
            .result_file = _has_partial_result(),
            .persons_done = processed_count > 0,
            .failed_in_result = result_failed_count > 0,
            .retry_pass = retry_pass_failed_ > 0};
}

void AnalyzerApp::_apply_controls() {
    if (!start_btn) {
        return;
    }
    const ControlStates controls = controls_for(_window_facts());
    start_btn->setText(controls.start_text);
    start_btn->setEnabled(controls.start);
    stop_btn->setEnabled(controls.stop);
    retry_btn->setEnabled(controls.retry);
    save_btn->setEnabled(controls.save);
    select_btn->setEnabled(controls.select);
    search_checkbox->setEnabled(controls.options);
    parallel_spin->setEnabled(controls.options);
    update_btn->setEnabled(true);
    if (!controls.mobile_editable) {
        _stop_mobile_edit();
    }
}

}  // namespace tessel::gui
