#pragma once

#include <QObject>
#include <functional>
#include <mutex>

namespace tessel::gui {

// Carries work from any thread to the UI thread, where it runs in the order it was posted.
// Background threads keep the mailbox (shared) after the window controller is gone: once the
// controller has closed it, whatever they post is dropped, so no thread reaches a destroyed
// window.
class UiMailbox {
  public:
    // receiver lives on the UI thread; posted work runs in its event queue.
    explicit UiMailbox(QObject* receiver) : receiver_(receiver) {}

    // Callable from any thread; returns at once.
    void post(std::function<void()> task);

    // On the UI thread, before the receiver is deleted: nothing posted from now on runs, and
    // what was posted but has not run yet goes with the receiver.
    void close();

  private:
    std::mutex mutex_;
    QObject* receiver_;
};

}  // namespace tessel::gui
