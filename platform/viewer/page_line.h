// The line at the bottom of the control: status texts on the left, then
// the current page (a field that takes a page number) of the page count,
// and the zoom in percent.
#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;

namespace viewer {

class PageLine : public QWidget {
  Q_OBJECT
 public:
  explicit PageLine(QWidget* parent = nullptr);

  QLabel* Status() const { return status_; }
  // page counted from 1; count 0: no document (the page part is empty).
  void SetPage(int page, int count);
  void SetZoom(int percent);
  // "3 / 120", "" without a document.
  QString PageText() const;
  QString ZoomText() const;

 signals:
  // A page number (from 1) was typed and Enter pressed.
  void PageWanted(int page);

 private:
  QLabel* status_;
  QLineEdit* page_;
  QLabel* count_;
  QLabel* zoom_;
  int current_ = 0;
  int total_ = 0;
};

}  // namespace viewer
