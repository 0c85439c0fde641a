// The editor over the page in which the text of free text and notes is
// typed: Enter takes the text (Shift+Enter starts a new line), Esc drops it,
// and clicking or tabbing away takes it too.
#pragma once
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>

#include "annotation_store.h"

class QObject;
class QPlainTextEdit;

namespace viewer {

class PageView;

class AnnotationEditor {
 public:
  // Gets the text typed (trimmed, never empty) with the view it was typed in.
  using Taken = std::function<void(PageView& view, const QString& text)>;

  AnnotationEditor() = default;
  AnnotationEditor(const AnnotationEditor&) = delete;
  AnnotationEditor& operator=(const AnnotationEditor&) = delete;
  ~AnnotationEditor() { Drop(); }

  // Opens over the view at `rect` (page points of `page`), with the style's
  // colour and font size (a note: black on yellow), holding `text` selected.
  void Open(PageView& view, int page, const QRectF& rect, const AnnotationStyle& style, bool note, const QString& text,
            Taken taken);
  bool IsOpen() const { return !editor_.isNull(); }
  QRectF Rect() const { return rect_; }
  // Takes the text (closing the editor) or drops it.
  void Take();
  void Drop();
  // Takes the text a moment later, unless Esc drops it meanwhile.
  void TakeSoon();

 private:
  QPointer<QPlainTextEdit> editor_;
  QPointer<PageView> view_;
  QPointer<QObject> filter_;
  QRectF rect_;  // page points
  Taken taken_;
  bool closing_ = false;
};

}  // namespace viewer
