#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

namespace tessel::gui {

// Hands the events of one object to a function before the object sees them; the function
// returns true to swallow the event. Removing the hook (deleting it) removes the handling.
class EventHook : public QObject {
  public:
    using Handler = std::function<bool(QEvent* event)>;

    EventHook(QObject* watched, Handler handler) : QObject(watched), handler_(std::move(handler)) {
        watched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return watched == parent() && handler_(event);
    }

  private:
    Handler handler_;
};

}  // namespace tessel::gui
