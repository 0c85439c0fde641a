// The annotation tools, driven as a user drives them: the control made
// through the host, tools set by name, mouse and key input on the page
// view; the saved files are read back through MuPDF.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QStackedWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolTip>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "saved_annotations.h"
#include "viewer_host_fixture.h"

namespace {

constexpr int kRotation = 4, kTool = 7, kReadOnly = 11, kModified = 12;
constexpr int kSaveAs = 45, kSave = 46, kSavePages = 88, kGoToPagePoint = 102;

struct Saved {
  std::string type;
  QRectF rect;
  QColor color;  // free text: the text's colour
  std::string contents;
  std::string author;
  int points = 0;  // vertices, ink points or quads
  std::string intent;
  bool cloudy = false;
  int lineEnd = 0;
  float border = 0;
  QColor fill;              // interior colour (shapes), invalid for none
  float opacity = 1;
  bool appearance = false;  // carries its own drawing, for other readers
};

// The annotations of a page of a saved file, as MuPDF reads them.
std::vector<Saved> ReadBack(const std::string& path, int page) {
  std::vector<Saved> out;
  ForEachSavedAnnotation(path, page, [&](fz_context* ctx, pdf_annot* a) {
    Saved s;
    int type = pdf_annot_type(ctx, a);
    if (type == PDF_ANNOT_POPUP) return;
    s.type = pdf_string_from_annot_type(ctx, static_cast<enum pdf_annot_type>(type));
    // Where the annotation is drawn (a note's icon stays upright on a
    // turned page, hanging from its rectangle's unturned corner).
    fz_rect r = pdf_bound_annot(ctx, a);
    s.rect = QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
    float c[4] = {0, 0, 0, 0};
    int n = 0;
    if (type == PDF_ANNOT_FREE_TEXT) {
      const char* font = nullptr;
      float size = 0;
      pdf_annot_default_appearance(ctx, a, &font, &size, &n, c);
    } else {
      pdf_annot_color(ctx, a, &n, c);
    }
    if (n == 3) s.color = QColor::fromRgbF(c[0], c[1], c[2]);
    s.contents = pdf_annot_contents(ctx, a);
    if (pdf_annot_has_author(ctx, a)) s.author = pdf_annot_author(ctx, a);
    if (pdf_annot_has_vertices(ctx, a)) s.points = pdf_annot_vertex_count(ctx, a);
    if (pdf_annot_has_quad_points(ctx, a)) s.points = pdf_annot_quad_point_count(ctx, a);
    if (pdf_annot_has_ink_list(ctx, a))
      for (int i = 0; i < pdf_annot_ink_list_count(ctx, a); ++i) s.points += pdf_annot_ink_list_stroke_count(ctx, a, i);
    if (pdf_annot_has_line_ending_styles(ctx, a)) s.lineEnd = pdf_annot_line_end_style(ctx, a);
    pdf_obj* obj = pdf_annot_obj(ctx, a);
    if (pdf_obj* it = pdf_dict_gets(ctx, obj, "IT")) s.intent = pdf_to_name(ctx, it);
    s.cloudy = pdf_name_eq(ctx, pdf_dict_getp(ctx, obj, "BE/S"), PDF_NAME(C));
    s.border = pdf_dict_get_real(ctx, pdf_dict_get(ctx, obj, PDF_NAME(BS)), PDF_NAME(W));
    if (type != PDF_ANNOT_FREE_TEXT && pdf_annot_has_interior_color(ctx, a)) {
      pdf_annot_interior_color(ctx, a, &n, c);
      if (n == 3) s.fill = QColor::fromRgbF(c[0], c[1], c[2]);
    }
    s.opacity = pdf_annot_opacity(ctx, a);
    s.appearance = pdf_is_stream(ctx, pdf_dict_getp(ctx, obj, "AP/N"));
    out.push_back(s);
  });
  return out;
}

int PageCountOf(const std::string& path) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  int n = -1;
  pdf_document* doc = nullptr;
  fz_var(doc);
  fz_var(n);
  fz_try(ctx) {
    doc = pdf_open_document(ctx, path.c_str());
    n = pdf_count_pages(ctx, doc);
  }
  fz_catch(ctx) { n = -1; }
  pdf_drop_document(ctx, doc);
  fz_drop_context(ctx);
  return n;
}

bool Reddish(QColor c) { return c.red() > 150 && c.green() < 150 && c.blue() < 150; }

bool Near(QPointF a, QPointF b, double tolerance) { return std::hypot(a.x() - b.x(), a.y() - b.y()) <= tolerance; }

class AnnotationTest : public ViewerHostTest {
 protected:
  QAbstractScrollArea* View() const { return static_cast<QAbstractScrollArea*>(PageView()); }
  QWidget* Viewport() const { return View()->viewport(); }

  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, Viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                      type == QEvent::MouseMove ? Qt::MouseButtons(Qt::LeftButton) : buttons, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &event);
  }
  // Page points of page_ to the viewport.
  QPointF At(QPointF p) const { return PageToViewport(page_, p); }
  void Drag(QPointF from, QPointF to) {
    Mouse(QEvent::MouseButtonPress, At(from));
    for (int i = 1; i <= 4; ++i) Mouse(QEvent::MouseMove, At(from + (to - from) * i / 4.0));
    Mouse(QEvent::MouseButtonRelease, At(to));
  }
  void Click(QPointF p) { Drag(p, p); }
  void DoubleClick(QPointF p) {
    Click(p);
    Mouse(QEvent::MouseButtonDblClick, At(p));
    Mouse(QEvent::MouseButtonRelease, At(p));
  }
  void Key(QWidget* to, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(to, &press);
  }
  // The open text editor (closed ones linger hidden until deleted).
  QPlainTextEdit* Editor() const {
    for (QPlainTextEdit* e : Viewport()->findChildren<QPlainTextEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  }
  // Types ASCII as keys and everything else as the input method commits it.
  void Type(const QString& text) {
    QPlainTextEdit* editor = Editor();
    ASSERT_NE(editor, nullptr) << "no text editor opened";
    for (QChar c : text) {
      if (c.unicode() < 128) {
        Key(editor, c.toUpper().unicode(), QString(c));
      } else {
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(editor, &commit);
      }
    }
    Key(editor, Qt::Key_Return, QStringLiteral("\r"));
  }
  void SelectTool(const char* name) { Put(kTool, "0T", AxVariant::FromText(name)); }
  // Fit width, the page's top at the window's top.
  void Show(int page) {
    page_ = page;
    Put(5, "0I", AxVariant::FromInt(2));
    Call(kGoToPagePoint, "0I0F0F", {AxVariant::FromInt(page + 1), AxVariant::FromReal(0), AxVariant::FromReal(0)});
  }
  std::string SaveCopy(const char* name) {
    std::string path = TempPath(name);
    Call(kSaveAs, "0T", {AxVariant::FromText(Gbk(path))});
    return path;
  }
  void RightClick(QPointF p) {
    QPoint at = At(p).toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Viewport()->mapToGlobal(at));
    QApplication::sendEvent(Viewport(), &event);
  }
  int page_ = 0;
};

// What a tool makes: the gesture, where, and what the saved file then holds.
struct ToolCase {
  const char* tool;
  enum Gesture { DragIt, ClickAndType, DragAndType, Vertices } gesture;
  std::vector<QPointF> points;  // page points of page 2 of multi.pdf
  const char* text;
  const char* type;
  QColor color;
  QRectF within;   // the saved bounds lie inside this
  QPointF inside;  // and hold this point
};

TEST_F(AnnotationTest, EachToolMakesItsAnnotationWhereThePointerWent) {
  const QColor red(255, 0, 0), blue(0, 0, 255);
  // Page 2 of multi.pdf: "Quillet viewer test document, page 2 of 5." at
  // y 110-126, the Chinese lines at about 146-166 and 176-196.
  const ToolCase cases[] = {
      {"Highlight Tool", ToolCase::DragIt, {{70, 118}, {300, 118}}, "", "Highlight", QColor(255, 255, 0), {60, 100, 340, 135}, {150, 118}},
      {"Underline Tool", ToolCase::DragIt, {{70, 118}, {300, 118}}, "", "Underline", QColor(0, 153, 0), {60, 100, 340, 135}, {150, 118}},
      {"Squiggly Tool", ToolCase::DragIt, {{70, 156}, {170, 156}}, "", "Squiggly", QColor(255, 102, 0), {60, 140, 240, 175}, {100, 156}},
      {"Strikeout Tool", ToolCase::DragIt, {{70, 186}, {170, 186}}, "", "StrikeOut", red, {60, 170, 240, 205}, {100, 186}},
      {"Pencil Tool", ToolCase::DragIt, {{100, 300}, {200, 360}}, "", "Ink", red, {90, 290, 210, 370}, {150, 330}},
      {"Line Tool", ToolCase::DragIt, {{100, 300}, {250, 400}}, "", "Line", red, {90, 290, 260, 410}, {175, 350}},
      {"Arrow Tool", ToolCase::DragIt, {{100, 300}, {250, 400}}, "", "Line", red, {90, 290, 265, 415}, {175, 350}},
      {"Rectangle Tool", ToolCase::DragIt, {{100, 300}, {250, 360}}, "", "Square", red, {95, 295, 255, 365}, {248, 358}},
      {"Square Tool", ToolCase::DragIt, {{100, 300}, {250, 360}}, "", "Square", red, {95, 295, 255, 455}, {248, 448}},
      {"Ellipse Tool", ToolCase::DragIt, {{100, 300}, {250, 360}}, "", "Circle", red, {95, 295, 255, 365}, {175, 330}},
      {"Circle Tool", ToolCase::DragIt, {{100, 300}, {160, 340}}, "", "Circle", red, {95, 295, 165, 365}, {130, 355}},
      {"Cloudy Tool", ToolCase::DragIt, {{100, 300}, {250, 400}}, "", "Square", red, {90, 290, 260, 410}, {175, 350}},
      {"Polyline Tool", ToolCase::Vertices, {{100, 300}, {200, 300}, {200, 400}}, "", "PolyLine", red, {90, 290, 210, 410}, {200, 350}},
      {"Polygon Tool", ToolCase::Vertices, {{100, 300}, {200, 300}, {200, 400}}, "", "Polygon", red, {90, 290, 210, 410}, {190, 310}},
      {"Typewriter", ToolCase::ClickAndType, {{100, 300}}, "Hello 中文", "FreeText", blue, {95, 295, 260, 340}, {105, 305}},
      {"Textbox", ToolCase::DragAndType, {{100, 300}, {260, 340}}, "Box 文本", "FreeText", red, {95, 295, 265, 345}, {250, 335}},
      {"Callout", ToolCase::DragAndType, {{80, 450}, {150, 380}}, "Look", "FreeText", red, {70, 370, 330, 460}, {82, 448}},
      {"Note Tool", ToolCase::ClickAndType, {{400, 300}}, "说明 note", "Text", QColor(255, 204, 0), {395, 295, 430, 330}, {405, 305}},
  };
  Open(Fixture("multi.pdf"));
  Put(1, "0T", AxVariant::FromText(Gbk("张工")));  // the author of what is made
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.tool);
    Open(Fixture("multi.pdf"));
    SelectTool(c.tool);
    Show(1);
    ClearEvents();
    switch (c.gesture) {
      case ToolCase::DragIt: Drag(c.points[0], c.points[1]); break;
      case ToolCase::ClickAndType:
        Click(c.points[0]);
        Type(QString::fromUtf8(c.text));
        break;
      case ToolCase::DragAndType:
        Drag(c.points[0], c.points[1]);
        Type(QString::fromUtf8(c.text));
        break;
      case ToolCase::Vertices:
        for (QPointF p : c.points) Click(p);
        // The polyline ends with a double click, the polygon with Enter.
        if (std::string(c.tool) == "Polyline Tool") {
          Mouse(QEvent::MouseButtonPress, At(c.points.back()));
          Mouse(QEvent::MouseButtonRelease, At(c.points.back()));
          Mouse(QEvent::MouseButtonDblClick, At(c.points.back()));
          Mouse(QEvent::MouseButtonRelease, At(c.points.back()));
        } else {
          Key(View(), Qt::Key_Return, QStringLiteral("\r"));
        }
        break;
    }
    EXPECT_EQ(CountOf(22), 0);
    EXPECT_EQ(CountOf(14), 0);  // the double click ending a polyline is the tool's
    EXPECT_EQ(CountOf(12), 1);
    EXPECT_TRUE(Get(kModified).ToBool());
    std::vector<Saved> saved = ReadBack(SaveCopy("tool.pdf"), 1);
    ASSERT_EQ(saved.size(), 1u);
    const Saved& s = saved[0];
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.color.name().toStdString(), c.color.name().toStdString());
    EXPECT_TRUE(c.within.contains(s.rect)) << s.rect.x() << "," << s.rect.y() << " " << s.rect.width() << "x" << s.rect.height();
    EXPECT_TRUE(s.rect.contains(c.inside));
    EXPECT_TRUE(s.appearance);
    std::string tool = c.tool;
    if (tool == "Arrow Tool" || tool == "Line Tool") {
      EXPECT_EQ(s.lineEnd, tool == "Arrow Tool" ? PDF_ANNOT_LE_OPEN_ARROW : PDF_ANNOT_LE_NONE);
    }
    EXPECT_EQ(s.cloudy, tool == "Cloudy Tool");
    if (c.gesture == ToolCase::Vertices) {
      EXPECT_EQ(s.points, 3);
    }
    EXPECT_EQ(s.contents, c.text);
    EXPECT_EQ(s.author, "张工");
    if (tool == "Typewriter" || tool == "Textbox") {
      EXPECT_EQ(s.border, tool == "Textbox" ? 1 : 0);
    }
    EXPECT_EQ(s.intent, tool == "Callout" ? "FreeTextCallout" : "");
  }
}

TEST_F(AnnotationTest, ANewAnnotationIsDrawnAtOnce) {
  Open(Fixture("multi.pdf"));
  SelectTool("Rectangle Tool");
  Show(1);
  ASSERT_GE(WaitRendered(), 0);
  Drag({100, 300}, {250, 400});
  ASSERT_GE(WaitRendered(), 0);
  QImage shot = Viewport()->grab().toImage();
  // The left edge is red; the middle stays white paper.
  QColor edge = shot.pixelColor(At({100.5, 350}).toPoint());
  EXPECT_GT(edge.red(), 200);
  EXPECT_LT(edge.green(), 80);
  QColor middle = shot.pixelColor(At({175, 350}).toPoint());
  EXPECT_GT(middle.green(), 200);
}

TEST_F(AnnotationTest, ThePageThumbnailFollowsTheChange) {
  Open(Fixture("multi.pdf"));
  Call(123, "0T", {AxVariant::FromText("Pages")});
  auto* pages = HostWindow()->findChild<QListWidget*>("Pages");
  ASSERT_NE(pages, nullptr);
  // Red pixels in page 2's thumbnail, once it is drawn (and, when asked,
  // once some are there).
  auto redInThumbnail = [&](bool wanted) {
    QElapsedTimer waited;
    waited.start();
    int red = 0;
    do {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      QImage icon = pages->item(1)->icon().pixmap(pages->iconSize()).toImage();
      red = 0;
      for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) red += Reddish(icon.pixelColor(x, y));
    } while (waited.elapsed() < (wanted && red <= 20 ? 5000 : 300));
    return red;
  };
  EXPECT_EQ(redInThumbnail(false), 0);
  SelectTool("Rectangle Tool");
  Show(1);
  Drag({100, 300}, {500, 700});
  EXPECT_GT(redInThumbnail(true), 20);
}

TEST_F(AnnotationTest, UndoAndRedoStepThroughTheChanges) {
  // A repaired file keeps its undo history as well.
  Open(Fixture("damaged.pdf"));
  SelectTool("Line Tool");
  Show(1);
  Drag({100, 300}, {200, 300});
  Key(View(), Qt::Key_Z, {}, Qt::ControlModifier);
  EXPECT_EQ(ReadBack(SaveCopy("repaired.pdf"), 1).size(), 0u);
  Key(View(), Qt::Key_Y, {}, Qt::ControlModifier);
  EXPECT_EQ(ReadBack(SaveCopy("repaired.pdf"), 1).size(), 1u);

  Open(Fixture("multi.pdf"));
  SelectTool("Line Tool");
  Show(1);
  ClearEvents();
  Drag({100, 300}, {200, 300});
  Drag({100, 400}, {200, 400});
  EXPECT_EQ(CountOf(12), 2);
  EXPECT_EQ(ReadBack(SaveCopy("two.pdf"), 1).size(), 2u);

  Key(View(), Qt::Key_Z, {}, Qt::ControlModifier);
  EXPECT_EQ(CountOf(12), 3);
  auto one = ReadBack(SaveCopy("one.pdf"), 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_LT(one[0].rect.center().y(), 350);  // the first line stays

  Key(View(), Qt::Key_Z, {}, Qt::ControlModifier);
  EXPECT_EQ(ReadBack(SaveCopy("none.pdf"), 1).size(), 0u);
  // Nothing more to undo: no change, no event.
  Key(View(), Qt::Key_Z, {}, Qt::ControlModifier);
  EXPECT_EQ(CountOf(12), 4);

  Key(View(), Qt::Key_Y, {}, Qt::ControlModifier);
  Key(View(), Qt::Key_Y, {}, Qt::ControlModifier);
  EXPECT_EQ(CountOf(12), 6);
  EXPECT_EQ(ReadBack(SaveCopy("again.pdf"), 1).size(), 2u);

  // A new change after an undo drops what could have been redone.
  Key(View(), Qt::Key_Z, {}, Qt::ControlModifier);
  Drag({300, 500}, {400, 500});
  Key(View(), Qt::Key_Y, {}, Qt::ControlModifier);
  auto last = ReadBack(SaveCopy("last.pdf"), 1);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_GT(last[1].rect.center().y(), 450);
}

TEST_F(AnnotationTest, ExistingAnnotationsAreMovedResizedRestyledAndDeleted) {
  // annotated.pdf: a red square 100-200 x 142-242 (page points from the
  // top), a blue ink stroke, a highlight, and two damaged entries.
  Open(Fixture("annotated.pdf"));
  EXPECT_EQ(CountOf(17), 0);
  EXPECT_EQ(CountOf(22), 0);
  SelectTool("Rectangle Tool");
  Show(0);
  ASSERT_GE(WaitRendered(), 0);
  ClearEvents();

  // Drag the square by its edge 50 points right and down.
  Drag({100, 190}, {150, 240});
  auto moved = ReadBack(SaveCopy("moved.pdf"), 0);
  ASSERT_GE(moved.size(), 3u);
  EXPECT_EQ(moved[0].type, "Square");
  EXPECT_TRUE(Near(moved[0].rect.center(), {200, 242}, 3)) << moved[0].rect.center().x() << "," << moved[0].rect.center().y();

  // Its bottom right corner handle, dragged further out.
  QRectF r = moved[0].rect;
  Click({r.left() + 1, r.center().y()});  // a click on its edge selects it
  Drag(r.bottomRight(), r.bottomRight() + QPointF(40, 20));
  auto resized = ReadBack(SaveCopy("resized.pdf"), 0);
  ASSERT_GE(resized.size(), 1u);
  EXPECT_NEAR(resized[0].rect.width(), r.width() + 40, 3);
  EXPECT_NEAR(resized[0].rect.height(), r.height() + 20, 3);
  EXPECT_NEAR(resized[0].rect.left(), r.left(), 2);

  // Right click on it: the style menu; choose blue, then a fill, then delete.
  std::string blue, width3, yellowFill, remove;
  Answer("annotationmenu", {"<cancel>"});
  RightClick(resized[0].rect.topLeft() + QPointF(0.5, 30));
  auto captions = DialogTexts("annotationmenu");
  ASSERT_EQ(captions.size(), 1u);
  QStringList items = QString::fromStdString(captions[0]).split('\n');
  auto number = [&](const QString& caption) { return std::to_string(items.indexOf(caption) + 1); };
  EXPECT_TRUE(items.contains("Colour/Blue"));
  EXPECT_TRUE(items.contains("Line Width/3 pt"));
  EXPECT_TRUE(items.contains("Opacity/50%"));
  EXPECT_TRUE(items.contains("Fill/Yellow"));
  EXPECT_FALSE(items.contains("Font Size/12"));
  EXPECT_EQ(items.back(), "Delete");
  EXPECT_EQ(CountOf(12), 2);  // the cancelled menu changed nothing

  Answer("annotationmenu", {number("Colour/Blue"), number("Line Width/3 pt"), number("Fill/Yellow"), number("Opacity/50%")});
  for (int i = 0; i < 4; ++i) RightClick(resized[0].rect.topLeft() + QPointF(0.5, 30));
  EXPECT_EQ(CountOf(12), 6);
  std::string styled = SaveCopy("styled.pdf");
  auto restyled = ReadBack(styled, 0);
  ASSERT_GE(restyled.size(), 1u);
  EXPECT_EQ(restyled[0].color.name().toStdString(), "#0000ff");
  EXPECT_EQ(restyled[0].border, 3);
  EXPECT_EQ(restyled[0].fill.name().toStdString(), "#ffff00");
  EXPECT_FLOAT_EQ(restyled[0].opacity, 0.5f);
  // "Other..." asks for any colour.
  Answer("annotationmenu", {number("Colour/Other...")});
  Answer("color", {"#00a000"});
  RightClick(resized[0].rect.topLeft() + QPointF(0.5, 30));
  EXPECT_EQ(ReadBack(SaveCopy("other.pdf"), 0)[0].color.name().toStdString(), "#00a000");
  EXPECT_EQ(DialogTexts("color").back(), "#0000ff");  // the dialog starts at the colour it has

  // A right click beside any annotation keeps the control's own menu.
  Answer("contextmenu", {"<cancel>"});
  RightClick({500, 700});
  EXPECT_EQ(DialogTexts("contextmenu").size(), 1u);

  Answer("annotationmenu", {number("Delete")});
  RightClick(resized[0].rect.topLeft() + QPointF(0.5, 30));
  auto left = ReadBack(SaveCopy("deleted.pdf"), 0);
  for (const Saved& s : left) EXPECT_NE(s.type, "Square");
  EXPECT_EQ(left.size(), restyled.size() - 1);

  // The Delete key removes the selected annotation: the ink stroke, picked
  // half-way along its first leg (310, 232) to (350, 152).
  Click({330, 192});
  Key(View(), Qt::Key_Delete);
  auto last = ReadBack(SaveCopy("keyed.pdf"), 0);
  for (const Saved& s : last) EXPECT_NE(s.type, "Ink");
  EXPECT_EQ(last.size(), left.size() - 1);
}

TEST_F(AnnotationTest, TheRubberDeletesWhatItTouches) {
  Open(Fixture("annotated.pdf"));
  SelectTool("Rubber Tool");
  Show(0);
  ClearEvents();
  Click({300, 500});  // empty paper
  EXPECT_EQ(CountOf(12), 0);
  // One drag across the square's edge and the ink stroke: one change.
  Drag({90, 200}, {360, 190});
  EXPECT_EQ(CountOf(12), 1);
  auto left = ReadBack(SaveCopy("erased.pdf"), 0);
  std::vector<std::string> types;
  for (const Saved& s : left) types.push_back(s.type);
  EXPECT_EQ(std::count(types.begin(), types.end(), "Square"), 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), "Ink"), 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), "Highlight"), 1);
  // Undo brings both back.
  Key(View(), Qt::Key_Z, {}, Qt::ControlModifier);
  EXPECT_EQ(ReadBack(SaveCopy("back.pdf"), 0).size(), left.size() + 2);
}

TEST_F(AnnotationTest, ToolsPlaceAnnotationsWhereThePointerWasOnRotatedPages) {
  // rotated.pdf: pages with their own rotation 0, 90, 180, 270; and the
  // view turned as well.
  for (int viewTurns : {0, 1, 2, 3}) {
    for (int page = 0; page < 4; ++page) {
      SCOPED_TRACE("view " + std::to_string(viewTurns) + " page " + std::to_string(page));
      Open(Fixture("rotated.pdf"));
      Put(kRotation, "0S", AxVariant::FromInt(viewTurns));
      Show(page);
      SelectTool("Rectangle Tool");
      Drag({100, 120}, {180, 200});
      SelectTool("Pencil Tool");
      Drag({300, 120}, {380, 180});
      SelectTool("Note Tool");
      Click({300, 300});
      Type("n");
      SelectTool("Typewriter");
      Click({100, 400});
      Type("upright 文字");
      // The line "The quick brown fox..." runs along the page's own turn.
      const QPointF line[4][3] = {{{70, 136}, {200, 136}, {100, 136}},
                                  {{705, 70}, {705, 200}, {705, 100}},
                                  {{525, 705}, {400, 705}, {500, 705}},
                                  {{136, 525}, {136, 400}, {136, 500}}};
      SelectTool("Highlight Tool");
      Drag(line[page][0], line[page][1]);
      auto saved = ReadBack(SaveCopy("rotated-out.pdf"), page);
      ASSERT_EQ(saved.size(), 5u);
      EXPECT_TRUE(Near(saved[0].rect.topLeft(), {100, 120}, 3) && Near(saved[0].rect.bottomRight(), {180, 200}, 3))
          << saved[0].rect.x() << "," << saved[0].rect.y();
      EXPECT_TRUE(saved[1].rect.contains(QPointF(340, 150)));
      EXPECT_TRUE(Near(saved[2].rect.topLeft(), {300, 300}, 4)) << saved[2].rect.x() << "," << saved[2].rect.y();
      EXPECT_EQ(saved[3].type, "FreeText");
      EXPECT_TRUE(Near(saved[3].rect.topLeft(), {100, 400}, 2)) << saved[3].rect.x() << "," << saved[3].rect.y();
      EXPECT_EQ(saved[4].type, "Highlight");
      EXPECT_TRUE(saved[4].rect.contains(line[page][2]));
    }
  }
}

// A note's icon is drawn upright whatever the page's own turn: it shows
// where the pointer was, in MuPDF's drawing and in poppler's.
TEST_F(AnnotationTest, NoteIconShowsWhereThePointerWasOnTurnedPages) {
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    Open(Fixture("rotated.pdf"));
    Show(page);
    SelectTool("Note Tool");
    Click({300, 300});
    Type("n");
    const std::string path = SaveCopy("note-turned.pdf");
    for (const QImage& drawn : {MuPdfImage(path, page), Poppler(path, page, temp_)}) {
      int left = drawn.width(), top = drawn.height(), right = -1, bottom = -1;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
          QColor c = drawn.pixelColor(x, y);
          if (c.red() > 200 && c.green() > 200 && c.blue() < 120) {
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
          }
        }
      ASSERT_GE(right, 0) << "no icon drawn";
      EXPECT_TRUE(Near(QPointF(left, top), {300, 300}, 5)) << left << "," << top << " to " << right << "," << bottom;
    }
  }
}

TEST_F(AnnotationTest, MarkupOnAPageWithoutTextDoesNothing) {
  Open(Fixture("blank.pdf"));
  Show(0);
  ClearEvents();
  for (const char* tool : {"Highlight Tool", "Underline Tool", "Squiggly Tool", "Strikeout Tool"}) {
    SelectTool(tool);
    Drag({60, 100}, {500, 420});
  }
  EXPECT_EQ(CountOf(12), 0);
  EXPECT_EQ(CountOf(22), 0);
  EXPECT_FALSE(Get(kModified).ToBool());
}

TEST_F(AnnotationTest, DocumentsThatForbidChangesRefuseEditsWithAText) {
  for (bool readOnlyProperty : {false, true}) {
    SCOPED_TRACE(readOnlyProperty ? "read-only property" : "permissions of the file");
    Open(Fixture(readOnlyProperty ? "multi.pdf" : "locked.pdf"));
    Put(kReadOnly, "0b", AxVariant::FromBool(readOnlyProperty));
    Show(0);
    ClearEvents();
    SelectTool("Rectangle Tool");
    Drag({100, 300}, {200, 400});
    SelectTool("Typewriter");
    Click({100, 500});
    Type("x");
    EXPECT_EQ(CountOf(12), 0);
    auto status = EventsOf(20);
    ASSERT_EQ(status.size(), 2u);
    EXPECT_NE(Utf8(status[0].args[0].ToText()).find(readOnlyProperty ? "read-only" : "does not allow"), std::string::npos);
    // Saving still works and holds no annotation.
    EXPECT_EQ(ReadBack(SaveCopy("refused.pdf"), 0).size(), 0u);
    EXPECT_EQ(CountOf(22), 0);
    Put(kReadOnly, "0b", AxVariant::FromBool(false));
  }
}

// Lines added with Shift+Enter stay in sight: the editor grows with them.
TEST_F(AnnotationTest, TextEditorGrowsWithItsLines) {
  Open(Fixture("multi.pdf"));
  Show(1);
  SelectTool("Typewriter");
  Click({100, 300});
  QPlainTextEdit* editor = Editor();
  ASSERT_NE(editor, nullptr);
  const int opened = editor->height();
  bool first = true;
  for (const char* line : {"first", "second", "third", "fourth"}) {
    if (!first) Key(editor, Qt::Key_Return, "\r", Qt::ShiftModifier);
    first = false;
    for (const char* c = line; *c; ++c) Key(editor, QChar(*c).toUpper().unicode(), QString(QChar(*c)));
  }
  QApplication::processEvents();
  EXPECT_EQ(editor->toPlainText(), "first\nsecond\nthird\nfourth");
  EXPECT_GE(editor->height(), opened + 3 * editor->fontMetrics().lineSpacing());
  EXPECT_EQ(editor->verticalScrollBar()->value(), 0) << "the first line scrolled out";
  EXPECT_EQ(editor->verticalScrollBar()->maximum(), 0) << "a line is out of sight";
  Key(editor, Qt::Key_Return, "\r");
  auto saved = ReadBack(SaveCopy("lines.pdf"), 1);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].contents, "first\nsecond\nthird\nfourth");
}

TEST_F(AnnotationTest, EditsUnderWayEndWithTheDocumentOrTheTool) {
  Open(Fixture("multi.pdf"));
  Show(1);
  SelectTool("Typewriter");
  Click({100, 300});
  QPlainTextEdit* editor = Editor();
  ASSERT_NE(editor, nullptr);
  Key(editor, Qt::Key_A, "a");
  Call(22, "");  // CloseDocument
  QApplication::processEvents();
  EXPECT_EQ(Editor(), nullptr);
  SelectTool("Polyline Tool");
  Open(Fixture("multi.pdf"));
  Show(1);
  Click({100, 300});
  Click({200, 300});
  Call(22, "");
  Mouse(QEvent::MouseButtonDblClick, QPointF(200, 200));
  Key(View(), Qt::Key_Return, "\r");
  Open(Fixture("multi.pdf"));
  EXPECT_FALSE(Get(kModified).ToBool());

  // A click beside the text being typed takes it and starts nothing new;
  // choosing another tool takes it too, and drops a shape under way.
  Show(1);
  SelectTool("Typewriter");
  Click({100, 300});
  ASSERT_NE(Editor(), nullptr);
  Key(Editor(), Qt::Key_T, "t");
  Click({300, 600});
  EXPECT_EQ(Editor(), nullptr);
  Click({100, 350});
  ASSERT_NE(Editor(), nullptr);
  Key(Editor(), Qt::Key_U, "u");
  SelectTool("Polygon Tool");
  QElapsedTimer waited;
  waited.start();
  while (Editor() && waited.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(Editor(), nullptr);
  // The program turns Esc into the hand tool, maybe before the editor sees
  // the key: the text is dropped all the same.
  SelectTool("Typewriter");
  Click({100, 600});
  Key(Editor(), Qt::Key_V, "v");
  SelectTool("Hand Tool");
  Key(Editor(), Qt::Key_Escape);
  SelectTool("Polygon Tool");
  Click({100, 400});
  Click({200, 400});
  Click({200, 500});
  SelectTool("Hand Tool");
  auto saved = ReadBack(SaveCopy("switched.pdf"), 1);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].contents, "t");
  EXPECT_EQ(saved[1].contents, "u");
}

TEST_F(AnnotationTest, SavingKeepsAnnotationsForOtherReaders) {
  // A copy of the fixture, saved over itself with command 46.
  std::string copy = TempPath("own.pdf");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(Fixture("multi.pdf")), QString::fromStdString(copy)));
  Open(copy);
  Show(1);
  SelectTool("Rectangle Tool");
  Drag({100, 300}, {250, 400});
  SelectTool("Typewriter");
  Click({100, 500});
  Type("中文 text");
  SelectTool("Callout");
  Drag({300, 650}, {400, 610});  // its leader runs from (300, 650) to the box at (400, 610)
  Type("c");
  Call(kSave, "");
  EXPECT_EQ(CountOf(22), 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(copy + ".saving")));
  auto saved = ReadBack(copy, 1);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[1].contents, "中文 text");

  // Pages written on their own keep their annotations.
  std::string pages = TempPath("page2.pdf");
  Call(kSavePages, "0T0T", {AxVariant::FromText(Gbk(pages)), AxVariant::FromText("2")});
  EXPECT_EQ(PageCountOf(pages), 1);
  auto alone = ReadBack(pages, 0);
  ASSERT_EQ(alone.size(), 3u);
  EXPECT_EQ(alone[0].type, "Square");
  EXPECT_TRUE(Near(alone[0].rect.topLeft(), {100, 300}, 3));

  // Poppler draws the square and the callout's leader from the saved
  // appearances.
  QImage image = Poppler(pages, 0, temp_);
  if (image.isNull()) GTEST_SKIP() << "pdftoppm is not installed";
  QColor edge = image.pixelColor(100, 350);
  EXPECT_GT(edge.red(), 200);
  EXPECT_LT(edge.green(), 80);
  // The box fits the typed text (610 to 631 high); the leader crosses x 350
  // half-way, near y 640.
  bool leader = false;
  for (int y = 630; y <= 650; ++y) leader = leader || Reddish(image.pixelColor(350, y));
  EXPECT_TRUE(leader);
}

TEST_F(AnnotationTest, CalloutsAndCloudsKeepTheirDrawingThroughLaterChanges) {
  Open(Fixture("multi.pdf"));
  Show(1);
  SelectTool("Callout");
  Drag({100, 500}, {200, 430});  // leader from (100, 500) to the box's corner (200, 451)
  Type("c");
  SelectTool("Cloudy Tool");
  Drag({300, 300}, {450, 400});
  auto first = ReadBack(SaveCopy("first.pdf"), 1);
  ASSERT_EQ(first.size(), 2u);

  // Other changes of the page leave both as they were.
  SelectTool("Rectangle Tool");
  Drag({100, 100}, {150, 150});
  Drag({400, 600}, {450, 650});
  auto later = ReadBack(SaveCopy("later.pdf"), 1);
  ASSERT_EQ(later.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Near(later[i].rect.topLeft(), first[i].rect.topLeft(), 0.01)) << i;
    EXPECT_TRUE(Near(later[i].rect.bottomRight(), first[i].rect.bottomRight(), 0.01)) << i;
  }

  // A drag in the empty corner between box and leader draws, it does not
  // pick the callout.
  Drag({120, 440}, {140, 460});
  ASSERT_EQ(ReadBack(SaveCopy("corner.pdf"), 1).size(), 5u);

  // The callout moved by its box takes its leader along.
  Drag({205, 440}, {255, 460});
  std::string moved = SaveCopy("moved.pdf");
  auto after = ReadBack(moved, 1);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_TRUE(Near(after[0].rect.topLeft(), first[0].rect.topLeft() + QPointF(50, 20), 1));
  EXPECT_NEAR(after[0].rect.width(), first[0].rect.width(), 1);

  QImage image = Poppler(moved, 1, temp_);
  if (image.isNull()) GTEST_SKIP() << "pdftoppm is not installed";
  // The leader now runs from (150, 520) to (250, 471).
  bool leader = false;
  for (int y = 488; y <= 504; ++y) leader = leader || Reddish(image.pixelColor(200, y));
  EXPECT_TRUE(leader);
  // The cloud's bumps lie inside its rectangle; no straight edge is drawn on it.
  bool bumps = false;
  for (int y = 302; y <= 312; ++y) bumps = bumps || Reddish(image.pixelColor(375, y));
  EXPECT_TRUE(bumps);
  EXPECT_FALSE(Reddish(image.pixelColor(375, 300)));
}

TEST_F(AnnotationTest, CloudsAndCalloutLeadersTakeTheirOpacity) {
  Open(Fixture("multi.pdf"));
  Show(1);
  SelectTool("Callout");
  Drag({100, 500}, {200, 430});  // the leader runs from (100, 500) to the box
  Type("c");
  SelectTool("Cloudy Tool");
  Drag({300, 300}, {450, 400});
  // Opacity 50 % from each one's style menu.
  for (QPointF at : {QPointF(205, 440), QPointF(301, 350)}) {
    Answer("annotationmenu", {"<cancel>"});
    RightClick(at);
    QStringList items = QString::fromStdString(DialogTexts("annotationmenu").back()).split('\n');
    ASSERT_TRUE(items.contains("Opacity/50%"));
    Answer("annotationmenu", {std::to_string(items.indexOf("Opacity/50%") + 1)});
    RightClick(at);
  }
  std::string saved = SaveCopy("half.pdf");
  for (const Saved& s : ReadBack(saved, 1)) EXPECT_FLOAT_EQ(s.opacity, 0.5f) << s.type;

  // Red at half strength over white paper: the strongest red pixel across
  // the leader and across the cloud's bumps has half its green and blue.
  struct Reader {
    const char* name;
    QImage image;
  };
  QImage poppler = Poppler(saved, 1, temp_);
  for (const Reader& r : {Reader{"MuPDF", MuPdfImage(saved, 1)}, Reader{"poppler", poppler}}) {
    SCOPED_TRACE(r.name);
    if (r.image.isNull()) continue;
    struct Across {
      const char* what;
      int x, y0, y1;
    };
    for (const Across& a : {Across{"leader", 150, 462, 490}, Across{"cloud", 375, 300, 314}}) {
      SCOPED_TRACE(a.what);
      int green = 255, red = 0;
      for (int y = a.y0; y <= a.y1; ++y) {
        QColor c = r.image.pixelColor(a.x, y);
        if (c.red() > 200 && c.green() < green) green = c.green(), red = c.red();
      }
      EXPECT_GT(red, 200);
      EXPECT_GT(green, 90);
      EXPECT_LT(green, 170);
    }
  }
  if (poppler.isNull()) GTEST_SKIP() << "pdftoppm is not installed";
}

TEST_F(AnnotationTest, ADragAlongAStraightLineMakesNoShape) {
  struct Case {
    const char* tool;
    QPointF from, to;
    bool made;
  };
  // Page points; at fit width a point is more than one pixel.
  const Case cases[] = {
      {"Rectangle Tool", {100, 300}, {250, 300}, false}, {"Rectangle Tool", {100, 300}, {100, 420}, false},
      {"Rectangle Tool", {100, 300}, {250, 301}, false}, {"Ellipse Tool", {100, 300}, {250, 300}, false},
      {"Ellipse Tool", {100, 300}, {101, 420}, false},   {"Cloudy Tool", {100, 300}, {250, 300}, false},
      {"Rectangle Tool", {100, 300}, {250, 320}, true},  {"Ellipse Tool", {100, 300}, {250, 320}, true},
      {"Square Tool", {100, 300}, {250, 300}, true},     {"Circle Tool", {100, 300}, {100, 420}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + (c.made ? " made" : " refused"));
    Open(Fixture("multi.pdf"));
    SelectTool(c.tool);
    Show(1);
    ClearEvents();
    Drag(c.from, c.to);
    EXPECT_EQ(CountOf(12), c.made ? 1 : 0);
    EXPECT_EQ(CountOf(22), 0);
    auto saved = ReadBack(SaveCopy("straight.pdf"), 1);
    ASSERT_EQ(saved.size(), c.made ? 1u : 0u);
    if (c.made) {
      EXPECT_GT(std::min(saved[0].rect.width(), saved[0].rect.height()), 15);
    }
  }
  // Nor is a rectangle squeezed flat by its corner handle: annotated.pdf's
  // red square (100-200 x 142-242), its bottom right corner dragged up to
  // its top.
  Open(Fixture("annotated.pdf"));
  SelectTool("Rectangle Tool");
  Show(0);
  QRectF square = ReadBack(SaveCopy("square.pdf"), 0).at(0).rect;
  Click({square.left() + 1, square.center().y()});
  ClearEvents();
  Drag(square.bottomRight(), QPointF(square.right(), square.top() + 0.5));
  EXPECT_EQ(CountOf(12), 0);
  QRectF kept = ReadBack(SaveCopy("squeezed.pdf"), 0).at(0).rect;
  EXPECT_TRUE(Near(kept.bottomRight(), square.bottomRight(), 0.5));
  // A real resize still works.
  Drag(square.bottomRight(), square.bottomRight() + QPointF(0, -40));
  EXPECT_EQ(CountOf(12), 1);
}

TEST_F(AnnotationTest, FreeTextAfterChineseKeepsLatinWidths) {
  // Typed at (100, 500), 12 pt: Chinese characters are one em, the rest as
  // wide as in Helvetica (blank 3.34, digit 6.67): the whole line's width
  // as MuPDF and poppler lay it out.
  struct Case {
    const char* text;
    double width;
  };
  const Case cases[] = {
      {"中文 text", 24 + 12 * (0.278 + 0.278 + 0.556 + 0.5 + 0.278)},
      {"中文12", 24 + 12 * 2 * 0.556},
      {"中 文", 24 + 12 * 0.278},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Open(Fixture("multi.pdf"));
    SelectTool("Typewriter");
    Show(1);
    Click({100, 500});
    Type(QString::fromUtf8(c.text));
    std::string saved = SaveCopy("widths.pdf");
    QRectF line;
    for (const SavedChar& ch : SavedPageChars(saved, 1))
      if (ch.box.center().y() > 495 && ch.box.center().y() < 530) line |= ch.box;
    EXPECT_NEAR(line.width(), c.width, 1.5) << "MuPDF";
    QRectF words;
    for (const PopplerWord& w : PopplerWords(saved, 1, temp_))
      if (w.box.center().y() > 495 && w.box.center().y() < 530) words |= w.box;
    if (!words.isNull()) {
      EXPECT_NEAR(words.width(), c.width, 1.5) << "poppler";
    }
    // The Chinese font is named by a name, as fonts are.
    int named = 0;
    ForEachSavedAnnotation(saved, 1, [&](fz_context* ctx, pdf_annot* a) {
      pdf_obj* fonts = pdf_dict_getp(ctx, pdf_annot_obj(ctx, a), "AP/N/Resources/Font");
      for (int i = 0; i < pdf_dict_len(ctx, fonts); ++i) {
        pdf_obj* cid = pdf_array_get(ctx, pdf_dict_get(ctx, pdf_dict_get_val(ctx, fonts, i), PDF_NAME(DescendantFonts)), 0);
        pdf_obj* name = pdf_dict_getp(ctx, cid, "FontDescriptor/FontName");
        if (!cid) continue;
        EXPECT_TRUE(pdf_is_name(ctx, name));
        ++named;
      }
    });
    EXPECT_EQ(named, 1);
  }
}

TEST_F(AnnotationTest, ALargerFontGrowsTheTextBox) {
  Open(Fixture("multi.pdf"));
  SelectTool("Typewriter");
  Show(1);
  Click({100, 500});
  Type("Hello 中文");
  QRectF before = ReadBack(SaveCopy("small.pdf"), 1).at(0).rect;
  Answer("annotationmenu", {"<cancel>"});
  RightClick({104, 506});
  QStringList items = QString::fromStdString(DialogTexts("annotationmenu").back()).split('\n');
  ASSERT_TRUE(items.contains("Font Size/24"));
  Answer("annotationmenu", {std::to_string(items.indexOf("Font Size/24") + 1)});
  RightClick({104, 506});
  std::string saved = SaveCopy("large.pdf");
  auto after = ReadBack(saved, 1);
  ASSERT_EQ(after.size(), 1u);
  QRectF box = after[0].rect;
  EXPECT_TRUE(Near(box.topLeft(), before.topLeft(), 0.5));
  EXPECT_GT(box.width(), before.width() * 1.8);
  EXPECT_GE(box.height(), 24 * 1.25);
  // All of the text is on one line inside the box, as MuPDF lays it out
  // (a character's box reaches as high as its font's).
  QString text;
  QRectF ink;
  double top = 1e9, bottom = -1e9;
  for (const SavedChar& ch : SavedPageChars(saved, 1))
    if (ch.box.center().y() > 480 && ch.c != ' ') {
      text += QChar(ch.c);
      ink |= ch.box;
      top = std::min(top, ch.box.center().y());
      bottom = std::max(bottom, ch.box.center().y());
    }
  EXPECT_EQ(text, QString::fromUtf8("Hello中文"));
  EXPECT_GE(ink.left(), box.left() - 0.5);
  EXPECT_LE(ink.right(), box.right() + 0.5);
  EXPECT_LT(bottom - top, 5) << "one line";
  EXPECT_TRUE(box.contains(QPointF(ink.center().x(), bottom)));
}

TEST_F(AnnotationTest, ADoubleClickEditsTheTextOfFreeTextAndNotes) {
  Open(Fixture("multi.pdf"));
  Show(1);
  SelectTool("Typewriter");
  Click({100, 300});
  Type("abc");
  SelectTool("Note Tool");
  Click({400, 300});
  Type("n1");
  SelectTool("Callout");
  Drag({100, 500}, {200, 430});
  Type("c");
  auto before = ReadBack(SaveCopy("before.pdf"), 1);
  ASSERT_EQ(before.size(), 3u);
  ClearEvents();

  // The editor opens with the old text selected: typing replaces it.
  DoubleClick({104, 306});
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->toPlainText(), "abc");
  Type("changed 改");
  DoubleClick({405, 305});
  Type("n2");
  DoubleClick({205, 440});
  Type("a much longer callout text");
  EXPECT_EQ(CountOf(12), 3);
  EXPECT_EQ(CountOf(14), 0);

  auto after = ReadBack(SaveCopy("after.pdf"), 1);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].contents, "changed 改");
  EXPECT_EQ(after[1].contents, "n2");
  EXPECT_EQ(after[2].contents, "a much longer callout text");
  EXPECT_EQ(after[2].intent, "FreeTextCallout");
  EXPECT_TRUE(Near(after[0].rect.topLeft(), before[0].rect.topLeft(), 1));
  EXPECT_GT(after[0].rect.width(), before[0].rect.width());
  // The callout's box grew to the right; its leader still reaches (100, 500).
  EXPECT_GT(after[2].rect.width(), before[2].rect.width() + 50);
  EXPECT_TRUE(after[2].rect.contains(QPointF(101, 499)));

  // Undo takes the callout's old text back.
  Key(View(), Qt::Key_Z, {}, Qt::ControlModifier);
  EXPECT_EQ(ReadBack(SaveCopy("undone.pdf"), 1)[2].contents, "c");

  // Text typed for an annotation that an undo took away meanwhile goes
  // nowhere, without an error.
  SelectTool("Typewriter");
  Click({100, 700});
  Type("gone");
  DoubleClick({104, 706});
  Key(View(), Qt::Key_Z, {}, Qt::ControlModifier);
  Type("late");
  EXPECT_EQ(CountOf(22), 0);
  for (const Saved& s : ReadBack(SaveCopy("late.pdf"), 1)) EXPECT_NE(s.contents, "late");
}

TEST_F(AnnotationTest, RestingTheMouseOnANoteShowsItsText) {
  Open(Fixture("multi.pdf"));
  Show(1);
  SelectTool("Note Tool");
  Click({400, 300});
  Type("说明 note");
  SelectTool("Hand Tool");
  auto rest = [&](QPointF p) {
    QPoint at = At(p).toPoint();
    QHelpEvent help(QEvent::ToolTip, at, Viewport()->mapToGlobal(at));
    QApplication::sendEvent(Viewport(), &help);
  };
  rest({410, 310});
  EXPECT_EQ(QToolTip::text(), QStringLiteral("说明 note"));
  rest({200, 600});
  QElapsedTimer waited;
  waited.start();
  while (QToolTip::isVisible() && waited.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(AnnotationTest, TheMenuCopiesSelectedText) {
  Open(Fixture("multi.pdf"));
  SelectTool("Select Text Tool");
  Show(1);
  Drag({70, 118}, {160, 118});
  Answer("contextmenu", {"<cancel>"});
  RightClick({400, 600});
  auto captions = DialogTexts("contextmenu");
  ASSERT_EQ(captions.size(), 1u);
  QStringList items = QString::fromStdString(captions[0]).split('\n');
  int copy = static_cast<int>(items.indexOf("Copy")) + 1;
  ASSERT_GT(copy, 0);
  QApplication::clipboard()->setText("before");
  ClearEvents();
  Answer("contextmenu", {std::to_string(copy)});
  RightClick({400, 600});
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("Quillet"));
  auto copied = EventsOf(7);
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].args[0].ToInt(), 2);
  EXPECT_EQ(copied[0].args[1].ToInt(), QApplication::clipboard()->text().size());
  EXPECT_EQ(CountOf(11), 0);

  // Without a selection there is no Copy.
  SelectTool("Hand Tool");
  Answer("contextmenu", {"<cancel>"});
  RightClick({400, 600});
  EXPECT_FALSE(QString::fromStdString(DialogTexts("contextmenu").back()).split('\n').contains("Copy"));
}

// Saving over the open file replaces it by a rename; the document keeps
// reading the file it opened, and its undo history goes on across saves.
TEST_F(AnnotationTest, UndoReachesBackPastSavesOverTheOpenFile) {
  std::string copy = TempPath("own.pdf");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(Fixture("multi.pdf")), QString::fromStdString(copy)));
  Open(copy);
  Show(1);
  SelectTool("Line Tool");
  Drag({100, 300}, {200, 300});
  Call(kSave, "");
  Drag({100, 400}, {200, 400});
  Call(kSave, "");
  EXPECT_EQ(ReadBack(copy, 1).size(), 2u);
  Key(View(), Qt::Key_Z, {}, Qt::ControlModifier);
  Key(View(), Qt::Key_Z, {}, Qt::ControlModifier);
  EXPECT_EQ(ReadBack(SaveCopy("x.pdf"), 1).size(), 0u);
  Call(kSave, "");
  EXPECT_EQ(ReadBack(copy, 1).size(), 0u);
  Key(View(), Qt::Key_Y, {}, Qt::ControlModifier);
  Call(kSave, "");
  EXPECT_EQ(ReadBack(copy, 1).size(), 1u);
  EXPECT_EQ(CountOf(22), 0);
}

}  // namespace
