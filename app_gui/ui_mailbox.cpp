/*
 * Hands work to the UI thread's event queue under a lock that close() also takes, so posting and
 * closing never overlap.
 */
#include "app_gui/ui_mailbox.hpp"

#include <utility>

namespace tessel::gui {

void UiMailbox::post(std::function<void()> task) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (receiver_) {
        // Queued even when the caller is on the UI thread, so task never runs while mutex_ is
        // held.
        QMetaObject::invokeMethod(receiver_, std::move(task), Qt::QueuedConnection);
    }
}

void UiMailbox::close() {
    const std::lock_guard<std::mutex> hold(mutex_);
    receiver_ = nullptr;
}

}  // namespace tessel::gui
