// The search window of the "Find Text Tool": a small tool window titled
// "高级搜索" with seven child windows, which the program moves below its own
// search button (it looks the window up by title and places the children
// in this order: background, hit counter, next, previous, match case,
// whole word, search field).
#pragma once
#include <QPointer>
#include <QWidget>
#include <memory>

#include "text_search.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QToolButton;

namespace viewer {

class Language;
class PageView;

class SearchWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 270, kHeight = 61;

  SearchWindow(QWidget* owner, PageView* view, const Language& language);
  ~SearchWindow() override;

  // Shows the window and makes it the window in front, with the field ready.
  void ShowAndActivate();
  // The view shows another document (or none): the search starts again.
  void SetDocument(std::shared_ptr<PdfDocument> document);

  void Next();
  void Previous();
  QString CounterText() const;
  BackgroundSearch& Search() { return search_; }
  QLineEdit* Field() const { return field_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Restart();
  // From the current hit, or without one from the page on screen.
  void Step(int direction);
  void ShowCurrent();
  void ShowFirstHit();
  void UpdateCounter();
  void PaintHits(PageView& view, QPainter& painter);
  bool HandleKey(QKeyEvent* event);

  QPointer<PageView> view_;
  const Language& language_;
  std::shared_ptr<PdfDocument> document_;
  BackgroundSearch search_;
  QFrame* background_;
  QLabel* counter_;
  QToolButton* next_;
  QToolButton* previous_;
  QToolButton* matchCase_;
  QCheckBox* wholeWord_;
  QLineEdit* field_;
  int currentPage_ = -1;  // the hit stepped to: page and index on it
  int currentIndex_ = -1;
  int startPage_ = 0;  // where the search began
  bool selectOnActivation_ = false;
};

}  // namespace viewer
