#include "app_gui/modal_wait.hpp"

#include <QMetaObject>
#include <QObject>
#include <utility>

namespace tessel::gui {

// Posted rather than called: the dialog's caller goes on with the answer first (a start the
// user has just confirmed is under way before the held start's tests see the job).
void ModalWaits::closed() {
    if (--open_ == 0 && held_) {
        QMetaObject::invokeMethod(
            context_, [this] { release_held(); }, Qt::QueuedConnection);
    }
}

void ModalWaits::start_or_hold(std::function<void()> start) {
    if (open_ > 0) {
        held_ = std::move(start);
        return;
    }
    start();
}

// A dialog opened after the post (the caller asking its next question) holds the start on; its
// closing posts it again. The start is taken out before it runs, so a start held while its own
// tests show a box is kept for that box's closing, and none runs twice.
void ModalWaits::release_held() {
    if (open_ > 0 || !held_) {
        return;
    }
    std::exchange(held_, nullptr)();
}

}  // namespace tessel::gui
