#pragma once

#include <QDialog>
#include <QIcon>
#include <optional>

class QKeyEvent;

namespace tessel::gui {

// The modal question before a run: the message, then "开始" and "取消". Enter answers
// "开始" and Escape "取消" wherever the focus is; closing it by its title bar is "取消".
class StartConfirmation : public QDialog {
  public:
    StartConfirmation(QWidget* main_window, const QString& message,
                      const std::optional<QIcon>& icon);

    // Shows the dialog centred over the main window and waits, with the event loop running,
    // until it is closed; true only when "开始" or Enter closed it.
    bool ask();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void place_over_main_window();

    QWidget* main_window_;
};

}  // namespace tessel::gui
