#include "app_gui/window_controls.hpp"

namespace tessel::gui {
namespace {

// In the countdown the button starts at once what the countdown would start.
QString start_text_for(const WindowFacts& facts) {
    switch (facts.phase) {
        case JobPhase::running:
            return facts.retry_pass ? QStringLiteral("重查中...") : QStringLiteral("查询中...");
        case JobPhase::login_wait:
            return QStringLiteral("等待登录...");
        case JobPhase::stopping:
            return QStringLiteral("正在停止...");
        case JobPhase::completed:
            return QStringLiteral("已完成");
        case JobPhase::countdown:
        case JobPhase::idle:
            break;
    }
    return facts.result_file && facts.persons_done ? QStringLiteral("继续查询")
                                                   : QStringLiteral("开始查询");
}

}  // namespace

ControlStates controls_for(const WindowFacts& facts) {
    const bool run_going = facts.phase == JobPhase::running ||
                           facts.phase == JobPhase::login_wait || facts.phase == JobPhase::stopping;
    const bool unlocked = !facts.update_locked;
    ControlStates controls;
    controls.start_text = start_text_for(facts);
    controls.start =
        unlocked && (facts.phase == JobPhase::idle || facts.phase == JobPhase::countdown);
    controls.stop = facts.phase == JobPhase::running || facts.phase == JobPhase::login_wait ||
                    facts.phase == JobPhase::countdown;
    controls.retry = unlocked && facts.phase == JobPhase::completed && facts.result_file &&
                     facts.failed_in_result;
    controls.save = unlocked && facts.result_file;
    // A workbook chosen during the countdown is the one the automatic start then runs.
    controls.select = unlocked && !run_going;
    controls.options = !run_going;
    controls.mobile_editable = !run_going;
    return controls;
}

}  // namespace tessel::gui
