// What the control hands each tool when it makes it: the document, the
// page view, the measuring state, the interface texts, and the ways back
// (status text, errors, changes of the document). Tools know the control
// only through this.
#pragma once
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

#include "annotation_store.h"

class QWidget;

namespace viewer {

class Language;
class Measurements;
class PageView;
class PdfDocument;

// A change of a page's annotations that a tool made; the host applies it
// to the annotation store as one undo step.
struct AnnotationChange {
  enum Kind { None, Add, Transform, SetContents, Restyle, Remove };
  Kind kind = None;
  AnnotationDraft draft;    // Add
  int object = 0;           // Transform, SetContents, Restyle
  QRectF rect;              // Transform: the new bounds; SetContents, Restyle: the text box (empty: kept)
  QString text;             // SetContents
  AnnotationStyle style;    // Restyle
  int fields = 0;           // Restyle: StyleField bits
  std::vector<int> objects; // Remove

  explicit operator bool() const { return kind != None; }
};

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  // The open document (null without one).
  virtual std::shared_ptr<PdfDocument> Document() const = 0;
  virtual PageView& View() const = 0;
  virtual Measurements& Measures() = 0;
  virtual const Language& Texts() const = 0;
  // The window dialogs of tools belong to.
  virtual QWidget* DialogParent() const = 0;
  // The author written into new annotations.
  virtual QString UserName() const = 0;

  // Whether the document may be changed now; when not, the status text
  // says why.
  virtual bool MayChangeDocument() = 0;
  // A page's content changed (-1: any page): drawn anew, the document
  // counts as changed.
  virtual void DocumentChanged(int page) = 0;
  // Applies a tool's annotation change to the open document: when it may
  // change, as one undo step, then as DocumentChanged(page); a failure is
  // reported. False when nothing changed.
  virtual bool Commit(int page, const AnnotationChange& change) = 0;
  virtual void UndoEdit(bool redo) = 0;

  // Selected text went to the clipboard (page counted from 1).
  virtual void TextCopied(int pageNumber, int characters) = 0;
  virtual void SetStatus(const QString& text) = 0;
  virtual void ReportError(const QString& text) = 0;
  // A one-shot tool has done its action (page from 0, page point).
  virtual void ToolFinished(int page, QPointF point) = 0;
};

}  // namespace viewer
