// libFuzzer target: open a byte string as a PDF, then do what the viewer
// does with a document: page sizes, draw the first pages small, extract
// their text and links, list and change their annotations (and undo),
// write a page on its own, read the information, the outline, the layers
// (and switch one) and the attachments. Built by run_fuzz.sh.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "annotation_store.h"
#include "pdf_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/viewer-fuzz-" + std::to_string(getpid()) + ".pdf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  static fz_context* renderContext = viewer::MupdfContext::Instance().Clone().release();  // kept for the run
  viewer::OpenResult result;
  std::string error;
  auto doc = viewer::PdfDocument::Open(path, result, error);
  if (!doc) return 0;
  if (result == viewer::OpenResult::NeedsPassword) {
    if (!doc->Authenticate("") || !doc->LoadPageSizes(error)) return 0;
  }
  int pages = doc->PageCount();
  for (int page = 0; page < pages && page < 2; ++page) {
    QSizeF s = doc->PageSize(page);
    float scale = 0.25f;
    QRect area(0, 0, std::min(400, int(s.width() * scale) + 1), std::min(400, int(s.height() * scale) + 1));
    doc->Render(renderContext, page, scale, page & 3, area, nullptr, &error);
    doc->PageText(page, error);
    QString uri;
    doc->LinkAt(page, QPointF(10, 10), uri);
    std::vector<viewer::AnnotationData> annotations = viewer::AnnotationStore::List(*doc, page);
    if (!annotations.empty()) {
      const viewer::AnnotationData& a = annotations.front();
      viewer::AnnotationStore::Transform(*doc, page, a.object, a.rect.translated(5, 5), error);
      viewer::AnnotationStyle style;
      style.color = QColor(0, 0, 255);
      viewer::AnnotationStore::Restyle(*doc, page, a.object, style, viewer::kStyleColor | viewer::kStyleWidth, error);
    }
  }
  if (pages > 0 && viewer::AnnotationStore::Editable(*doc)) {
    viewer::AnnotationDraft draft;
    draft.type = PDF_ANNOT_SQUARE;
    draft.rect = QRectF(10, 10, 50, 30);
    draft.style.color = QColor(255, 0, 0);
    draft.cloudy = true;
    viewer::AnnotationStore::Add(*doc, 0, draft, error);
    viewer::AnnotationStore::Undo(*doc, error);
    viewer::AnnotationStore::Redo(*doc, error);
    static const std::string out = "/tmp/viewer-fuzz-" + std::to_string(getpid()) + "-page.pdf";
    doc->SavePages(out, {0}, error, &viewer::CopyPageAnnotations);
  }
  doc->Info();
  doc->Outline();
  if (!doc->Layers().empty()) {
    doc->SetLayerOn(0, false);
    doc->Render(renderContext, 0, 0.1f, 0, QRect(0, 0, 64, 64), nullptr, &error);
  }
  doc->Attachments();
  return 0;
}
