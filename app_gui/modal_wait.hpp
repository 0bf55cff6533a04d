#pragma once

#include <functional>

namespace tessel::gui {

// Counts a dialog that waits for the user as open for as long as the object lives.
class ModalWait {
  public:
    explicit ModalWait(int& open_waits) : open_waits_(open_waits) { ++open_waits_; }
    ~ModalWait() { --open_waits_; }
    ModalWait(const ModalWait&) = delete;
    ModalWait& operator=(const ModalWait&) = delete;

  private:
    int& open_waits_;
};

// The same dialog, counted in open_waits while it waits for the user.
template <typename Result, typename... Args>
std::function<Result(Args...)> counted_as_modal_wait(std::function<Result(Args...)> dialog,
                                                     int& open_waits) {
    return [dialog = std::move(dialog), &open_waits](Args... args) -> Result {
        const ModalWait wait(open_waits);
        return dialog(args...);
    };
}

}  // namespace tessel::gui
