/*
 * Adapts the viewer control to the interface its tools use: most calls pass straight to the
 * control, ToolFinished is emitted as the view's signal, and Commit turns an annotation change
 * into the matching annotation store call. The host is a QObject child of the control, so Qt
 * deletes it with the control and it does not outlive the reference it holds.
 */
#include "control_tool_host.h"

#include "annotation_store.h"
#include "page_view.h"
#include "tool_host.h"
#include "viewer_control.h"

namespace viewer {
namespace {

class ControlToolHost : public QObject, public ToolHost {
 public:
  explicit ControlToolHost(ViewerControl& control) : QObject(&control), control_(control) {}

  std::shared_ptr<PdfDocument> Document() const override { return control_.SharedDocument(); }
  PageView& View() const override { return *control_.View(); }
  Measurements& Measures() override { return control_.Measures(); }
  const Language& Texts() const override { return control_.Texts(); }
  QWidget* DialogParent() const override { return &control_; }
  QString UserName() const override { return control_.userName; }
  bool MayChangeDocument() override { return control_.MayChangeDocument(); }
  void DocumentChanged(int page) override { control_.DocumentChanged(page); }
  void UndoEdit(bool redo) override { control_.UndoEdit(redo); }
  void TextCopied(int pageNumber, int characters) override { control_.TextCopied(pageNumber, characters); }
  void SetStatus(const QString& text) override { control_.SetStatus(text); }
  void ReportError(const QString& text) override { control_.ReportError(text); }
  void ToolFinished(int page, QPointF point) override { emit control_.View()->ToolFinished(page, point); }

  bool Commit(int page, const AnnotationChange& change) override {
    // Holding a shared pointer keeps the document alive through the store call even if the control
    // lets it go meanwhile.
    std::shared_ptr<PdfDocument> document = control_.SharedDocument();
    // An empty change, no document or a document that may not be changed commits nothing and
    // reports nothing.
    if (!change || !document || !control_.MayChangeDocument()) return false;
    std::string error;
    bool done = false;
    switch (change.kind) {
      // An add counts as done when the store returns a nonzero result.
      case AnnotationChange::Add: done = AnnotationStore::Add(*document, page, change.draft, error) != 0; break;
      case AnnotationChange::Transform:
        done = AnnotationStore::Transform(*document, page, change.object, change.rect, error);
        break;
      case AnnotationChange::SetContents:
        done = AnnotationStore::SetContents(*document, page, change.object, change.text, change.rect, error);
        break;
      case AnnotationChange::Restyle:
        done = AnnotationStore::Restyle(*document, page, change.object, change.style, change.fields, error, change.rect);
        break;
      case AnnotationChange::Remove: done = AnnotationStore::Remove(*document, page, change.objects, error); break;
      case AnnotationChange::None: break;
    }
    // Only a change that took is announced, with its page, so the control learns which page
    // changed.
    if (done) control_.DocumentChanged(page);
    // A change whose annotation went meanwhile (undone, say) fails quietly.
    else if (change.kind == AnnotationChange::Add || !error.empty()) control_.ReportError(QString::fromStdString(error));
    return done;
  }

 private:
  ViewerControl& control_;
};

}  // namespace

ToolHost* MakeToolHost(ViewerControl& control) { return new ControlToolHost(control); }

}  // namespace viewer
