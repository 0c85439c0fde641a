// Annotations of an open PDF: reading them for the view, and every change
// (add, move or resize, restyle, delete) as one step of MuPDF's undo journal.
//
// Coordinates are page points as MuPDF lays out a page (origin top left,
// the page's own /Rotate applied), the same points PageView::PageAt gives.
// Annotations are named by their object number, which stays the same
// through undo and redo.
#pragma once
#include <QColor>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <string>
#include <vector>

#include "pdf_document.h"

namespace viewer {

struct AnnotationStyle {
  QColor color;          // stroke, or the text's colour for free text
  QColor fill;           // interior colour; invalid: none
  float width = 1;       // line width in points
  float opacity = 1;     // 0 to 1
  float fontSize = 12;   // free text only
};

// What the style menu may change.
enum StyleField {
  kStyleColor = 1,
  kStyleFill = 2,
  kStyleWidth = 4,
  kStyleOpacity = 8,
  kStyleFontSize = 16,
};

// Free text kinds, by how they look.
enum class FreeTextKind { Typewriter, Textbox, Callout };

struct AnnotationDraft {
  int type = -1;  // enum pdf_annot_type
  QRectF rect;
  // Line: one path of two points; polyline/polygon: one path; ink: strokes.
  std::vector<std::vector<QPointF>> paths;
  std::vector<QPolygonF> quads;  // text markup: ul, ur, lr, ll of each
  AnnotationStyle style;
  QString contents;
  QString author;
  int lineEnd = 0;   // enum pdf_line_ending at the line's end (arrows)
  bool cloudy = false;
  FreeTextKind freeText = FreeTextKind::Typewriter;
  QPointF calloutTip;  // where a callout's leader line points
};

struct AnnotationData {
  int object = 0;
  int type = -1;
  QRectF rect;  // bounds on the page
  AnnotationStyle style;
  bool hasFill = false;      // the type has an interior colour
  bool hasFontSize = false;  // free text
  QString contents;
  std::vector<std::vector<QPointF>> paths;  // as in AnnotationDraft; a callout: its leader
  std::vector<QPolygonF> quads;
  QRectF box;  // a callout's text box (its bounds hold the leader too)
};

// A change made inside one undo step. It runs inside fz_try under the
// document's lock: only MuPDF calls, nothing that needs destructors.
using AnnotationEditFn = void (*)(fz_context* ctx, pdf_document* doc, pdf_page* page, void* data);

class AnnotationStore {
 public:
  // Whether the document lets annotations be changed (its permissions).
  static bool Editable(PdfDocument& document);

  // Runs fn on a page as one undoable step named `name`, then brings the
  // page's appearance streams up to date and drops its drawing cache.
  // Tools of their own (measuring, say) make their annotations this way.
  // When `object` is given and no longer on the page (undone meanwhile,
  // say), nothing happens: false with an empty error.
  static bool Edit(PdfDocument& document, int page, const char* name, AnnotationEditFn fn, void* data,
                   std::string& error, int object = 0);

  // A new annotation; its object number, 0 on failure. customize (may be
  // null) runs on the new annotation inside the same step.
  static int Add(PdfDocument& document, int page, const AnnotationDraft& draft, std::string& error,
                 void (*customize)(fz_context*, pdf_annot*, void*) = nullptr, void* data = nullptr);

  // The annotations a user can pick on a page, in drawing order (popups,
  // links and form fields left out; a damaged one is skipped).
  static std::vector<AnnotationData> List(PdfDocument& document, int page);

  // Changes of one annotation (or of several, for Remove): false with an
  // empty error when it is no longer there.
  // Moves and scales an annotation so that its bounds become `to`.
  static bool Transform(PdfDocument& document, int page, int object, const QRectF& to, std::string& error);
  // Free text gets `box` (page points; empty: kept) as its text box.
  static bool Restyle(PdfDocument& document, int page, int object, const AnnotationStyle& style, int fields,
                      std::string& error, const QRectF& box = QRectF());
  // Deletes annotations of a page in one step; false when none was there.
  // New text for free text or a note; free text gets `box` (page points;
  // an empty box keeps it) as its text box.
  static bool SetContents(PdfDocument& document, int page, int object, const QString& text, const QRectF& box,
                          std::string& error);
  static bool Remove(PdfDocument& document, int page, const std::vector<int>& objects, std::string& error);

  static bool CanUndo(PdfDocument& document);
  static bool CanRedo(PdfDocument& document);
  // Undo and redo may touch any page: all drawing caches are dropped.
  static bool Undo(PdfDocument& document, std::string& error);
  static bool Redo(PdfDocument& document, std::string& error);

 private:
  static bool CanStep(PdfDocument& document, bool redo);
  static bool Step(PdfDocument& document, bool redo, std::string& error);
};

// Drawing added to the appearance MuPDF made for an annotation states the
// annotation's opacity itself (MuPDF's graphics state covers only what it
// drew): puts the state into the form's resources and its use into buf.
void AppendOpacity(fz_context* ctx, pdf_annot* annot, pdf_obj* ap, fz_buffer* buf);

// Copies the markup annotations of page `page` of `from` onto the last page
// grafted into `to`: the step by which pages saved on their own
// (PdfDocument::SavePages) keep their annotations.
void CopyPageAnnotations(fz_context* ctx, pdf_graft_map* map, pdf_document* from, int page, pdf_document* to);

}  // namespace viewer
