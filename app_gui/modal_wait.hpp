#pragma once

#include <functional>

class QObject;

namespace tessel::gui {

// The dialogs that wait for the user with the event loop running, and the automatic start held
// while one of them is open: behind the start confirmation it would start a run beside the one
// the user is confirming, behind the choose-file question it would run on a job the answer may
// discard. Held, it runs once the last dialog has closed, after the dialog's caller has done
// what it does with the answer, and then finds the job as the answer left it.
class ModalWaits {
  public:
    // The held start is posted to context's event queue, on the UI thread; whatever is still
    // posted when context goes is dropped with it.
    explicit ModalWaits(QObject* context) : context_(context) {}
    ModalWaits(const ModalWaits&) = delete;
    ModalWaits& operator=(const ModalWaits&) = delete;

    void opened() { ++open_; }
    void closed();

    // Calls start now when no dialog is open; otherwise holds it until the last one has
    // closed. A start that comes due while another is held takes its place, so starts that
    // come due behind one dialog start once.
    void start_or_hold(std::function<void()> start);

  private:
    void release_held();

    QObject* context_;
    int open_ = 0;
    std::function<void()> held_;
};

// Counts a dialog as open for as long as the object lives.
class ModalWait {
  public:
    explicit ModalWait(ModalWaits& waits) : waits_(waits) { waits_.opened(); }
    ~ModalWait() { waits_.closed(); }
    ModalWait(const ModalWait&) = delete;
    ModalWait& operator=(const ModalWait&) = delete;

  private:
    ModalWaits& waits_;
};

// The same dialog, counted in waits while it waits for the user.
template <typename Result, typename... Args>
std::function<Result(Args...)> counted_as_modal_wait(std::function<Result(Args...)> dialog,
                                                     ModalWaits& waits) {
    return [dialog = std::move(dialog), &waits](Args... args) -> Result {
        const ModalWait wait(waits);
        return dialog(args...);
    };
}

}  // namespace tessel::gui
