// Buttons and one-line texts of the kit's layouts that keep their full text
// where there is room and, where a narrow window leaves too little, shrink
// and end their text with "…" instead of cutting it off.
#pragma once
#include <QLabel>
#include <QPushButton>

namespace xcgui {

class ElidingButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  // The icon, the padding and "…": what is left when the text is elided.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A word-wrapping label or one showing a picture behaves as a plain QLabel.
class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override;
  // The text as drawn in the room there is, and the font it is drawn in.
  QString ShownText(QFont* shownFont = nullptr) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool Elides() const;
};

}  // namespace xcgui
