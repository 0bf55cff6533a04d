#pragma once

#include <QLineEdit>

namespace tessel::gui {

// A one-line entry whose natural width holds a given number of characters of its font.
class CharWidthEntry : public QLineEdit {
  public:
    CharWidthEntry(int characters, QWidget* parent) : QLineEdit(parent), characters_(characters) {}

    QSize sizeHint() const override;

  private:
    int characters_;
};

}  // namespace tessel::gui
