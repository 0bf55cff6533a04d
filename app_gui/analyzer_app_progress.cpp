/*
 * Turns the reports of a running batch into the bar, the count line, the time estimate and the
 * saved position of the job. update_progress times each report against the one before, and
 * _update_estimate projects the mean of the newest intervals over the persons left.
 * _reset_progress_ui discards the samples, so that the pause between two runs is not taken for an
 * interval.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "app_gui/analyzer_app.hpp"

namespace tessel::gui {
namespace {

// Of the intervals between reports, the first of a run (browser start, login, navigation) is
// never used, and of the others only the newest.
constexpr std::size_t kNewestSamples = 20;
constexpr int kFewestDoneForEstimate = 3;

const QString kEstimateLine = QStringLiteral("预计完成：");
const QString kNoEstimate = QStringLiteral("--");

}  // namespace

void AnalyzerApp::update_progress(int done, int total) {
    const double now = _steady_seconds();
    // A report of 0 done only starts the clock.
    if (done != 0 && last_tick) {
        durations_all.push_back(now - *last_tick);
    }
    last_tick = now;

    progress_total = std::max(total, 1);
    // The maximum goes before the value, since QProgressBar ignores a value outside its range.
    progress_bar->setMaximum(progress_total);
    progress_var.set(done);
    progress_label->setText(QStringLiteral("进度：%1 / %2").arg(done).arg(progress_total));
    _update_estimate(done);
    // Set before the button update below, which judges completion by it.
    processed_count = done;
    _save_job_progress(processed_count);
    _update_start_btn_text(true);
    if (done > 0 && _has_partial_result()) {
        save_btn->setEnabled(true);
    }
}

void AnalyzerApp::_update_status(const QString& text) {
    status_var.set(text);
}

void AnalyzerApp::_update_estimate(int done) {
    QString estimate = kNoEstimate;
    if (done >= progress_total) {
        estimate = QStringLiteral("已完成");
    } else if (done >= kFewestDoneForEstimate && durations_all.size() >= 2) {
        // Leaves out the oldest sample. With intervals of 30, 4 and 6 seconds and 5 of 10 done,
        // used is 2, the mean 5 and the estimate 25 seconds.
        const std::size_t used = std::min(durations_all.size() - 1, kNewestSamples);
        const double sum = std::accumulate(durations_all.end() - static_cast<std::ptrdiff_t>(used),
                                           durations_all.end(), 0.0);
        const int remaining = std::max(progress_total - done, 0);
        estimate = _format_duration(sum / static_cast<double>(used) * remaining);
    }
    estimate_var.set(estimate);
    eta_text_var.set(kEstimateLine + estimate);
}

QString AnalyzerApp::_format_duration(double seconds) {
    const auto whole = static_cast<long long>(std::floor(seconds + 0.5));
    if (seconds < 60) {
        return QStringLiteral("%1 秒").arg(whole);
    }
    const long long minutes = whole / 60;
    if (minutes < 60) {
        return QStringLiteral("%1 分 %2 秒").arg(minutes).arg(whole % 60);
    }
    // 3725 seconds make 62 whole minutes, shown as 1 hour 2 minutes.
    return QStringLiteral("%1 小时 %2 分").arg(minutes / 60).arg(minutes % 60);
}

void AnalyzerApp::_reset_progress_ui(int initial_done, std::optional<bool> running) {
    const int total = std::max(person_count, 1);
    progress_total = total;
    progress_bar->setMaximum(total);
    progress_var.set(initial_done);
    progress_label->setText(QStringLiteral("进度：%1 / %2").arg(initial_done).arg(total));
    durations_all.clear();
    last_tick.reset();
    estimate_var.set(kNoEstimate);
    eta_text_var.set(kEstimateLine + kNoEstimate);
    // Unset means not running here, whereas _update_start_btn_text itself would fall back to
    // is_running_task.
    _update_start_btn_text(running.value_or(false));
}

double AnalyzerApp::_steady_seconds() const {
    return std::chrono::duration<double>(services_.steady_now().time_since_epoch()).count();
}

}  // namespace tessel::gui
