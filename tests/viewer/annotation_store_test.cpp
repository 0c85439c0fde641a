#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <string>

#include "annotation_store.h"
#include "measure.h"

namespace {

// A document whose first page names an object the file does not hold: MuPDF
// still loads the page, with no dictionary to put annotations in.
constexpr char kMissingPageObject[] = "1 0 obj<</Kids[6 0 R 11 0 R]/Count 2>>11 0 obj<</Type/Catalog/Pages 1 0 R>>";

// Every change that makes a new annotation is refused on such a page, with a
// reason, and leaves no undo step behind.
TEST(AnnotationStore, RefusesNewAnnotationsOnAPageWithoutItsObject) {
  QTemporaryDir dir;
  std::string path = dir.filePath("missing-page.pdf").toStdString();
  std::ofstream(path, std::ios::binary) << kMissingPageObject;
  viewer::OpenResult result;
  std::string error;
  auto doc = viewer::PdfDocument::Open(path, result, error);
  ASSERT_TRUE(doc) << error;
  ASSERT_GE(doc->PageCount(), 1);

  viewer::AnnotationDraft square;
  square.type = PDF_ANNOT_SQUARE;
  square.rect = QRectF(10, 10, 50, 30);
  square.style.color = Qt::red;
  const std::pair<const char*, std::function<bool(std::string&)>> changes[] = {
      {"square", [&](std::string& e) { return viewer::AnnotationStore::Add(*doc, 0, square, e) != 0; }},
      {"distance",
       [&](std::string& e) {
         return viewer::AddMeasurement(*doc, 0, viewer::MeasureKind::Distance, {{10, 10}, {60, 10}},
                                       viewer::MeasureScale(), QString(), e, nullptr);
       }},
  };
  for (const auto& [name, change] : changes) {
    std::string reason;
    EXPECT_FALSE(change(reason)) << name;
    EXPECT_FALSE(reason.empty()) << name;
    EXPECT_FALSE(viewer::AnnotationStore::CanUndo(*doc)) << name;
  }
}

}  // namespace
