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
    if (done != 0 && last_tick) {
        durations_all.push_back(now - *last_tick);
    }
    last_tick = now;

    progress_total = std::max(total, 1);
    if (done > processed_count) {
        _answers_came();
    }
    processed_count = done;
    _show_progress_count(done);
    _update_estimate(done);
    _save_job_progress(processed_count);
    _apply_controls();
}

// In a pass over the failed persons the bar and the count follow the pass: the persons of the
// sheet not in it count as done from its start.
void AnalyzerApp::_show_progress_count(int done) {
    if (retry_pass_failed_ > 0) {
        const int before_pass = std::max(progress_total - retry_pass_failed_, 0);
        const int pass_done = std::clamp(done - before_pass, 0, retry_pass_failed_);
        progress_bar->setMaximum(retry_pass_failed_);
        progress_var.set(pass_done);
        progress_label->setText(QStringLiteral("重查进度：%1 / %2（全部：%3 / %4）")
                                    .arg(pass_done)
                                    .arg(retry_pass_failed_)
                                    .arg(done)
                                    .arg(progress_total));
        return;
    }
    progress_bar->setMaximum(progress_total);
    progress_var.set(done);
    progress_label->setText(QStringLiteral("进度：%1 / %2").arg(done).arg(progress_total));
}

void AnalyzerApp::_update_status(const QString& text) {
    status_var.set(text);
}

// While the run waits for the login the estimate says so, and while a page fault stands with
// nothing answered it has nothing to go on.
void AnalyzerApp::_update_estimate(int done) {
    if (login_waiting_) {
        return;
    }
    QString estimate = kNoEstimate;
    if (done >= progress_total) {
        estimate = QStringLiteral("已完成");
    } else if (!fault_since_ && done >= kFewestDoneForEstimate && durations_all.size() >= 2) {
        const std::size_t used = std::min(durations_all.size() - 1, kNewestSamples);
        const double sum = std::accumulate(durations_all.end() - static_cast<std::ptrdiff_t>(used),
                                           durations_all.end(), 0.0);
        const int remaining = std::max(progress_total - done, 0);
        estimate = _format_duration(sum / static_cast<double>(used) * remaining);
    }
    _show_estimate(estimate);
}

void AnalyzerApp::_show_estimate(const QString& estimate) {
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

void AnalyzerApp::_reset_progress_ui(int initial_done) {
    progress_total = std::max(person_count, 1);
    _show_progress_count(initial_done);
    durations_all.clear();
    last_tick.reset();
    _show_estimate(kNoEstimate);
    _apply_controls();
}

double AnalyzerApp::_steady_seconds() const {
    return std::chrono::duration<double>(services_.steady_now().time_since_epoch()).count();
}

}  // namespace tessel::gui
