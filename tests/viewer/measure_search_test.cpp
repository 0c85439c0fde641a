// Measuring at a scale, the search window, the page line and the zoom
// tools, driven through the host as the program drives the control.
#include <dlfcn.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QThread>
#include <cmath>
#include <set>

#include "platform/win32/windows.h"
#include "saved_annotations.h"
#include "viewer_host_fixture.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace {

constexpr int kZoom = 5, kTool = 7, kRotation = 4, kSaveAs = 45, kGoToPage = 20;
constexpr double kMm = 72 / 25.4;

void* Library() {
  char exe[4096] = {0};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string folder(exe, n > 0 ? n : 0);
  folder = folder.substr(0, folder.rfind('/'));
  return dlopen((folder + "/" MORVANE_CORE_FILE_NAME).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

void Wait(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

// A measurement annotation as MuPDF reads it back from a saved file.
struct SavedMeasure {
  std::string subtype, intent, contents, unit, ratio;
  double factor = 0;     // /X C: units per point
  double length = 0;     // in page points: the line, or the path
  double area = 0;       // page points squared (polygons)
};

std::vector<SavedMeasure> ReadSaved(const std::string& path, int pageNumber) {
  std::vector<SavedMeasure> out;
  ForEachSavedAnnotation(path, pageNumber, [&](fz_context* ctx, pdf_annot* a) {
    pdf_obj* obj = pdf_annot_obj(ctx, a);
    SavedMeasure m;
    m.subtype = pdf_to_name(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)));
    m.intent = pdf_to_name(ctx, pdf_dict_gets(ctx, obj, "IT"));
    m.contents = pdf_dict_get_text_string(ctx, obj, PDF_NAME(Contents));
    pdf_obj* measure = pdf_dict_gets(ctx, obj, "Measure");
    pdf_obj* x = pdf_array_get(ctx, pdf_dict_gets(ctx, measure, "X"), 0);
    m.factor = pdf_to_real(ctx, pdf_dict_get(ctx, x, PDF_NAME(C)));
    m.unit = pdf_dict_get_text_string(ctx, x, PDF_NAME(U));
    m.ratio = pdf_dict_get_text_string(ctx, measure, PDF_NAME(R));
    std::vector<fz_point> pts;
    if (pdf_annot_type(ctx, a) == PDF_ANNOT_LINE) {
      fz_point p, q;
      pdf_annot_line(ctx, a, &p, &q);
      pts = {p, q};
    } else {
      for (int i = 0; i < pdf_annot_vertex_count(ctx, a); ++i) pts.push_back(pdf_annot_vertex(ctx, a, i));
    }
    for (size_t i = 1; i < pts.size(); ++i) m.length += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    double twice = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const fz_point &p = pts[i], &q = pts[(i + 1) % pts.size()];
      twice += p.x * q.y - q.x * p.y;
    }
    m.area = std::abs(twice) / 2;
    out.push_back(m);
  });
  return out;
}

// Points of the room (200 x 100 mm on paper) in MuPDF's page space.
const double kRoomLeft = 600, kRoomTop = 842 - 200 - 100 * kMm, kRoomRight = 600 + 200 * kMm, kRoomBottom = 842 - 200;

class MeasureSearchTest : public ViewerHostTest {
 protected:
  QAbstractScrollArea* View() const { return static_cast<QAbstractScrollArea*>(PageView()); }
  QWidget* Viewport() const { return View()->viewport(); }

  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, Viewport()->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &event);
  }
  void Click(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(QEvent::MouseButtonPress, at, button, button);
    Mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
  }
  void DoubleClick(QPointF at) {
    Click(at);
    Mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
  }
  void Drag(QPointF from, QPointF to) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget* to = nullptr) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(to ? to : View(), &press);
  }
  void SelectTool(const char* name) { Put(kTool, "0T", AxVariant::FromText(name)); }

  // A page point (MuPDF's page space, y down; page from 0) on screen, a
  // little off by `jitter` pixels as a hand would be.
  QPointF At(int page, double x, double y, QPointF jitter = QPointF(0, 0)) {
    auto fn = reinterpret_cast<MorvaneCorePageToViewportFn>(dlsym(Library(), "MorvaneCoreTest_PageToViewport"));
    double vx = 0, vy = 0;
    EXPECT_TRUE(fn && fn(HostWindow(), page, x, y, &vx, &vy));
    return QPointF(vx, vy) + jitter;
  }
  std::string Labels() {
    auto fn = reinterpret_cast<MorvaneCoreMeasureLabelsFn>(dlsym(Library(), "MorvaneCoreTest_MeasureLabels"));
    char buffer[4096] = {0};
    fn(HostWindow(), buffer, sizeof buffer);
    return buffer;
  }
  std::string LastStatus() {
    auto status = EventsOf(20);
    return status.empty() ? std::string() : Utf8(status.back().args[0].ToText());
  }

  // The drawing at a zoom where the whole sheet is on screen.
  void OpenDrawing(int page = 0) {
    Open(Fixture("drawing.pdf"));
    Put(kZoom, "0I", AxVariant::FromInt(1));
    Call(kGoToPage, "0I", {AxVariant::FromInt(page + 1)});
  }
  // Calibrates on the 100 mm wall of page `page` as 10 m (a 1:100 drawing).
  // The room's area and a path along three of its corners, each click a
  // little off, within the snapping distance of every corner.
  void MeasureRoomAreaAndPath() {
    SelectTool("Area Tool");
    const QPointF off(4, -3);
    Click(At(0, kRoomLeft, kRoomTop, off));
    Click(At(0, kRoomRight, kRoomTop, off));
    Click(At(0, kRoomRight, kRoomBottom, off));
    DoubleClick(At(0, kRoomLeft, kRoomBottom, off));
    SelectTool("Perimeter Tool");
    Click(At(0, kRoomLeft, kRoomTop, off));
    Click(At(0, kRoomRight, kRoomTop, off));
    Click(At(0, kRoomRight, kRoomBottom, off));
    Key(Qt::Key_Return);
  }
  void CalibrateOnWall(int page, double wallY = 842 - 500) {
    SelectTool("Distance Tool");
    Answer("contextmenu", {"2"});
    Answer("calibrate", {"10 m"});
    Click(At(page, 400, 100), Qt::RightButton);
    Drag(At(page, 200, wallY, {2, -2}), At(page, 200 + 100 * kMm, wallY, {-3, 1}));
  }
};


TEST_F(MeasureSearchTest, CalibratedDistanceIsSavedWithItsMeasureDictionary) {
  OpenDrawing();
  CalibrateOnWall(0);
  EXPECT_NE(LastStatus().find("m)"), std::string::npos) << LastStatus();
  EXPECT_EQ(CountOf(12), 0) << "a calibration is not a measurement";

  // The room's long side: 200 mm on paper, 20 m at the calibrated scale.
  Drag(At(0, kRoomLeft, kRoomTop, {3, 2}), At(0, kRoomRight, kRoomTop, {-2, 3}));
  EXPECT_EQ(CountOf(12), 1);
  EXPECT_EQ(LastStatus(), "20.00 m");
  EXPECT_EQ(Labels(), "20.00 m");

  std::string saved = TempPath("measured.pdf");
  Call(kSaveAs, "0T", {AxVariant::FromText(saved)});
  ASSERT_EQ(CountOf(24), 1);
  auto found = ReadSaved(saved, 0);
  ASSERT_EQ(found.size(), 1u);
  const SavedMeasure& m = found[0];
  EXPECT_EQ(m.subtype, "Line");
  EXPECT_EQ(m.intent, "LineDimension");
  EXPECT_EQ(m.contents, "20.00 m");
  EXPECT_EQ(m.unit, "m");
  EXPECT_EQ(m.ratio, "1:100");
  EXPECT_NEAR(m.factor, 10.0 / (100 * kMm), 10.0 / (100 * kMm) * 0.005);
  EXPECT_NEAR(m.length * m.factor, 20.0, 20.0 * 0.005);
}

TEST_F(MeasureSearchTest, PerimeterAndAreaSnapToTheDrawingCorners) {
  OpenDrawing();
  CalibrateOnWall(0);
  MeasureRoomAreaAndPath();
  // The wall crossing (x 300 on the 100 mm wall) is a snapping point too.
  SelectTool("Distance Tool");
  Drag(At(0, 200, 342, {-3, 3}), At(0, 300, 342, {4, -4}));
  EXPECT_EQ(CountOf(12), 3);
  EXPECT_EQ(Labels(), "200.00 m²\n30.00 m\n3.53 m");
  // The double click that ended the area was the tool's, not a double click
  // on the page to report (the program answers that with a joke on the status line).
  EXPECT_EQ(CountOf(14), 0);

  std::string saved = TempPath("area.pdf");
  Call(kSaveAs, "0T", {AxVariant::FromText(saved)});
  auto found = ReadSaved(saved, 0);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].subtype, "Polygon");
  EXPECT_EQ(found[0].intent, "PolygonDimension");
  EXPECT_NEAR(found[0].area * found[0].factor * found[0].factor, 200.0, 1.0);
  EXPECT_EQ(found[1].subtype, "PolyLine");
  EXPECT_EQ(found[1].intent, "PolyLineDimension");
  EXPECT_NEAR(found[1].length * found[1].factor, 30.0, 0.15);

  // Each measurement is one step to undo.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Labels(), "200.00 m²\n30.00 m");
  EXPECT_EQ(CountOf(12), 4);
}

// The live figure beside the pointer stays whole on screen when the pointer
// is at the right or bottom edge of the view, where the box would begin
// beyond the edge.
TEST_F(MeasureSearchTest, LiveFigureStaysInsideTheViewAtItsEdges) {
  OpenDrawing();
  Put(kZoom, "0I", AxVariant::FromInt(200));  // the sheet reaches beyond the view on every side
  SelectTool("Distance Tool");
  const double w = Viewport()->width(), h = Viewport()->height();
  const QPointF from(w / 2, h / 2);
  struct Case {
    const char* edge;
    QPointF to;
  };
  for (const Case& c : {Case{"right", QPointF(w - 3, from.y())}, Case{"bottom", QPointF(from.x(), h - 3)},
                        Case{"corner", QPointF(w - 3, h - 3)}}) {
    SCOPED_TRACE(c.edge);
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, (from + c.to) / 2, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, c.to, Qt::NoButton, Qt::LeftButton);
    // The live box is filled light yellow: find where it was drawn.
    QImage shot = Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = shot.devicePixelRatio();
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        QColor p = shot.pixelColor(x, y);
        if (p.red() > 235 && p.green() > 235 && p.blue() > 190 && p.blue() < p.red() - 15)
          box |= QRect(x, y, 1, 1);
      }
    Key(Qt::Key_Escape);
    Mouse(QEvent::MouseButtonRelease, c.to, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(box.isEmpty()) << "no figure on screen";
    if (box.isEmpty()) continue;
    EXPECT_GT(box.width(), 30 * ratio) << "a figure such as \"123.45 mm\" is wider than this";
    EXPECT_LT(box.right(), shot.width() - 1);
    EXPECT_LT(box.bottom(), shot.height() - 1);
  }
}

TEST_F(MeasureSearchTest, RotationChangesNoFigure) {
  // The view turned, and a sheet turned by its own /Rotate, measure alike.
  OpenDrawing();
  CalibrateOnWall(0);
  Put(kRotation, "0S", AxVariant::FromInt(1));
  Drag(At(0, kRoomLeft, kRoomTop, {3, 2}), At(0, kRoomRight, kRoomTop, {-2, 3}));
  EXPECT_EQ(LastStatus(), "20.00 m");

  Put(kRotation, "0S", AxVariant::FromInt(0));
  Call(kGoToPage, "0I", {AxVariant::FromInt(2)});
  Put(kZoom, "0I", AxVariant::FromInt(1));
  // On the turned sheet MuPDF's page space has x and y swapped.
  Drag(At(1, 200, kRoomLeft, {3, 2}), At(1, 200, kRoomRight, {-2, 3}));
  EXPECT_EQ(LastStatus(), "20.00 m");
  // Its caption stands upright on the turned sheet as shown.
  Call(kSaveAs, "0T", {AxVariant::FromText(TempPath("turned.pdf"))});
  auto words = PopplerWords(TempPath("turned.pdf"), 1, temp_);
  bool upright = false;
  for (const PopplerWord& w : words) upright = upright || (w.text == "20.00" && w.box.width() > 2 * w.box.height());
  if (!words.empty()) {
    EXPECT_TRUE(upright);
  }

  // The first sheet turned now (RotatePage): its snapping points and the
  // label of its measurement turn with it.
  Call(32, "0I0S", {AxVariant::FromInt(1), AxVariant::FromInt(1)});
  EXPECT_EQ(CountOf(22), 0) << "turning a page after a measurement";
  Put(kZoom, "0I", AxVariant::FromInt(1));
  EXPECT_EQ(Labels().substr(0, 8), "20.00 m\n") << "the first sheet's, then the second's";
  Drag(At(0, 200, kRoomLeft, {3, 2}), At(0, 200, kRoomRight, {-2, 3}));
  EXPECT_EQ(LastStatus(), "20.00 m");

  // Undoing the measurement and then the turn brings the sheet back.
  auto width = [&] {
    std::vector<AxVariant> args = {AxVariant::FromInt(1), AxVariant::FromInt(0), AxVariant::FromInt(0),
                                   AxVariant::FromReal(0), AxVariant::FromReal(0)};
    Call(98, "0I0I1I1F1F", args);
    return std::lround(args[3].ToReal());
  };
  EXPECT_EQ(width(), 842);
  Key(Qt::Key_Z, Qt::ControlModifier);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(width(), 1191);
}

TEST_F(MeasureSearchTest, BadScalesAreRefusedAndTheScaleStays) {
  OpenDrawing();
  SelectTool("Distance Tool");
  Answer("contextmenu", {"1", "1", "1", "2"});
  Answer("scale", {"1:100", "1:0", "about a hundred"});
  Click(At(0, 400, 100), Qt::RightButton);
  EXPECT_NE(LastStatus().find("1:100"), std::string::npos) << LastStatus();
  for (int i = 0; i < 2; ++i) Click(At(0, 400, 100), Qt::RightButton);
  ASSERT_EQ(DialogTexts("message").size(), 2u);
  // The 100 mm wall at 1:100 still reads 10 m (10000 mm).
  Drag(At(0, 200, 342, {2, 2}), At(0, 200 + 100 * kMm, 342, {-2, -2}));
  EXPECT_EQ(LastStatus(), "10000.00 mm");

  // A calibration line without length is refused as well.
  Click(At(0, 400, 100), Qt::RightButton);
  Click(At(0, 700, 700));
  Click(At(0, 700, 700));
  EXPECT_EQ(DialogTexts("message").size(), 3u);
  EXPECT_TRUE(DialogTexts("calibrate").empty());
}

TEST_F(MeasureSearchTest, EachUnitOfTheScaleGivesItsFigure) {
  // The 100 mm wall measured at each scale typed into "Set Scale…".
  struct Case {
    const char* scale;
    const char* figure;
    const char* unit;
    double real;  // the wall's length in the unit
  };
  const Case cases[] = {
      {"1:100", "10000.00 mm", "mm", 10000},     {"1:100 cm", "1000.00 cm", "cm", 1000},
      {"1 : 50 M", "5.00 m", "m", 5},            {"1:100000 km", "10.00 km", "km", 10},
      {"1:100 in", "393.70 in", "in", 10000 / 25.4}, {"1:100 ft", "32.81 ft", "ft", 10000 / 304.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    OpenDrawing();
    SelectTool("Distance Tool");
    Answer("contextmenu", {"1"});
    Answer("scale", {c.scale});
    Click(At(0, 400, 100), Qt::RightButton);
    Drag(At(0, 200, 342, {2, 2}), At(0, 200 + 100 * kMm, 342, {-2, -2}));
    EXPECT_EQ(LastStatus(), c.figure);
    std::string saved = TempPath("unit.pdf");
    Call(kSaveAs, "0T", {AxVariant::FromText(saved)});
    auto found = ReadSaved(saved, 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].contents, c.figure);
    EXPECT_EQ(found[0].unit, c.unit);
    EXPECT_NEAR(found[0].length * found[0].factor, c.real, c.real * 0.001);
  }
}

// Dark red: the caption's text, not the lighter red of the measured lines.
bool CaptionInk(QColor c) { return c.red() > 100 && c.red() < 200 && c.green() < 70 && c.blue() < 70; }
int CaptionInkIn(const QImage& image, QRect area) {
  int ink = 0;
  for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
      ink += CaptionInk(image.pixelColor(x, y));
  return ink;
}

TEST_F(MeasureSearchTest, FiguresAreDrawnIntoTheSavedAndThePrintedPage) {
  OpenDrawing();
  CalibrateOnWall(0);
  // The room's top side, its area and a path along two of its sides.
  Drag(At(0, kRoomLeft, kRoomTop, {3, 2}), At(0, kRoomRight, kRoomTop, {-2, 3}));
  MeasureRoomAreaAndPath();
  ASSERT_EQ(Labels(), "20.00 m\n200.00 m²\n30.00 m");
  std::string saved = TempPath("captioned.pdf");
  Call(kSaveAs, "0T", {AxVariant::FromText(saved)});

  // Each appearance names the font it draws its figure with: one font
  // object for the page.
  int fonts = 0;
  std::set<int> objects;
  ForEachSavedAnnotation(saved, 0, [&](fz_context* ctx, pdf_annot* a) {
    pdf_obj* font = pdf_dict_getp(ctx, pdf_annot_obj(ctx, a), "AP/N/Resources/Font/Caption");
    fonts += pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(BaseFont))) == std::string("Helvetica-Bold");
    objects.insert(pdf_to_num(ctx, font));
  });
  EXPECT_EQ(fonts, 3);
  EXPECT_EQ(objects.size(), 1u);

  // MuPDF reads the figures off the page, each below right of where the
  // view hangs its label (the middle of the distance, the centre of the
  // area), or below left of it where the page ends (the end of the path).
  struct Where {
    const char* figure;
    QRectF place;
  };
  const double middle = (kRoomLeft + kRoomRight) / 2;
  const Where figures[] = {
      {"20.00 m", {middle + 6, kRoomTop + 6, 50, 14}},
      {"200.00 m²", {middle + 6, (kRoomTop + kRoomBottom) / 2 + 6, 50, 14}},
      {"30.00 m", {kRoomRight - 56, kRoomBottom + 6, 50, 14}},
  };
  auto stored = ReadSaved(saved, 0);
  ASSERT_EQ(stored.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(stored[i].contents, figures[i].figure);
  std::vector<SavedChar> chars = SavedPageChars(saved, 0);
  std::vector<PopplerWord> words = PopplerWords(saved, 0, temp_);
  QImage image = Poppler(saved, 0, temp_, 144);
  for (const Where& f : figures) {
    SCOPED_TRACE(f.figure);
    const QRectF& expected = f.place;
    QString text = QString::fromUtf8(f.figure);
    // MuPDF: the characters in order inside the caption's place.
    QString found;
    for (const SavedChar& c : chars)
      if (expected.contains(c.box.center())) found += QChar(c.c);
    EXPECT_EQ(found.remove(' '), QString(text).remove(' '));
    // Poppler: the figure's number as a word there, and its dark text drawn.
    bool word = false;
    for (const PopplerWord& w : words)
      word = word || (w.text == text.split(' ')[0].toStdString() && expected.contains(w.box.center()));
    if (!words.empty()) {
      EXPECT_TRUE(word);
    }
    if (!image.isNull()) {
      EXPECT_GT(CaptionInkIn(image, QRect((expected.topLeft() * 2).toPoint(), (expected.size() * 2).toSize())), 20);
    }
  }
  if (image.isNull()) GTEST_SKIP() << "pdftoppm is not installed";

  // The control's own print draws the page with its figures. The sheet is
  // printed turned and scaled (as a picture): the room's frame is found by
  // its long red lines, and the area's figure is red ink in its middle,
  // where the page has nothing else.
  std::string printed = TempPath("printed.pdf");
  Answer("print", {printed});
  Call(35, "");
  ASSERT_EQ(CountOf(9), 1);
  QImage paper = Poppler(printed, 0, temp_, 200);
  auto red = [&](int x, int y) {
    QColor c = paper.pixelColor(x, y);
    return c.red() > 150 && c.green() < 120 && c.blue() < 120;
  };
  int top = paper.height(), bottom = -1, left = paper.width(), right = -1;
  for (int y = 0; y < paper.height(); ++y) {
    int run = 0;
    for (int x = 0; x < paper.width(); ++x) run += red(x, y);
    if (run > 300) top = std::min(top, y), bottom = std::max(bottom, y);
  }
  for (int x = 0; x < paper.width(); ++x) {
    int run = 0;
    for (int y = 0; y < paper.height(); ++y) run += red(x, y);
    if (run > 300) left = std::min(left, x), right = std::max(right, x);
  }
  QRect frame(QPoint(left, top), QPoint(right, bottom));
  ASSERT_GT(frame.width(), 300) << "no room printed";
  ASSERT_GT(frame.height(), 300) << "no room printed";
  QRect centre = frame.adjusted(frame.width() / 4, frame.height() / 4, -frame.width() / 4, -frame.height() / 4);
  int ink = 0;
  for (int y = centre.top(); y <= centre.bottom(); ++y)
    for (int x = centre.left(); x <= centre.right(); ++x) ink += red(x, y);
  EXPECT_GT(ink, 100);
}

TEST_F(MeasureSearchTest, MeasurementsMadeElsewhereShowTheirScaleAndFigures) {
  // A file measured by another program: a line with a /Measure dictionary
  // in feet (1 point = 0.05 ft) and only its own figure in /Contents.
  std::string path = TempPath("elsewhere.pdf");
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_try(ctx) {
    pdf_document* doc = pdf_open_document(ctx, Fixture("drawing.pdf").c_str());
    pdf_page* page = pdf_load_page(ctx, doc, 0);
    pdf_annot* annot = pdf_create_annot(ctx, page, PDF_ANNOT_LINE);
    pdf_set_annot_line(ctx, annot, fz_make_point(100, 100), fz_make_point(400, 500));  // 500 points
    pdf_obj* measure = pdf_new_dict(ctx, doc, 4);
    pdf_dict_puts_drop(ctx, pdf_annot_obj(ctx, annot), "Measure", measure);
    pdf_dict_put_name(ctx, measure, PDF_NAME(Subtype), "RL");
    pdf_dict_put_text_string(ctx, measure, PDF_NAME(R), "1 in = 3.6 ft");
    pdf_obj* x = pdf_new_array(ctx, doc, 1);
    pdf_dict_puts_drop(ctx, measure, "X", x);
    pdf_obj* format = pdf_array_push_dict(ctx, x, 3);
    pdf_dict_put_text_string(ctx, format, PDF_NAME(U), "ft");
    pdf_dict_put_real(ctx, format, PDF_NAME(C), 0.05);
    pdf_dict_put_int(ctx, format, PDF_NAME(D), 10);
    pdf_update_annot(ctx, annot);
    pdf_drop_annot(ctx, annot);
    // A broken one (a factor of zero, no number format) is left alone.
    annot = pdf_create_annot(ctx, page, PDF_ANNOT_POLYGON);
    for (fz_point p : {fz_make_point(10, 10), fz_make_point(90, 10), fz_make_point(90, 90)})
      pdf_add_annot_vertex(ctx, annot, p);
    measure = pdf_new_dict(ctx, doc, 2);
    pdf_dict_puts_drop(ctx, pdf_annot_obj(ctx, annot), "Measure", measure);
    x = pdf_new_array(ctx, doc, 1);
    pdf_dict_puts_drop(ctx, measure, "X", x);
    pdf_dict_put_real(ctx, pdf_array_push_dict(ctx, x, 1), PDF_NAME(C), 0);
    pdf_dict_puts_drop(ctx, measure, "A", pdf_new_int(ctx, 7));
    pdf_update_annot(ctx, annot);
    pdf_drop_annot(ctx, annot);
    fz_drop_page(ctx, &page->super);
    pdf_save_document(ctx, doc, path.c_str(), nullptr);
    pdf_drop_document(ctx, doc);
  }
  fz_catch(ctx) { FAIL() << fz_caught_message(ctx); }
  fz_drop_context(ctx);

  Open(path);
  Put(kZoom, "0I", AxVariant::FromInt(1));
  EXPECT_EQ(Labels(), "25.0 ft");
  SelectTool("Distance Tool");
  EXPECT_NE(LastStatus().find("1 in = 3.6 ft"), std::string::npos) << LastStatus();
  // New measurements take that scale: the 100 mm wall is 283.46 points.
  Drag(At(0, 200, 342, {2, 2}), At(0, 200 + 100 * kMm, 342, {-2, -2}));
  EXPECT_EQ(LastStatus(), "14.2 ft");
}

// --- search ------------------------------------------------------------------

class SearchTest : public MeasureSearchTest {
 protected:
  QWidget* SearchWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == QStringLiteral("高级搜索")) return w;
    return nullptr;
  }
  // Types the text, waits for the whole document, returns the counter.
  std::string Search(const char* text, bool matchCase = false, bool wholeWord = false) {
    QWidget* w = SearchWindow();
    auto* field = w->findChild<QLineEdit*>();
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
      if (b->isCheckable()) b->setChecked(qobject_cast<QCheckBox*>(b) ? wholeWord : matchCase);
    field->setText(QString::fromUtf8(text));
    QElapsedTimer t;
    t.start();
    while (Counter().find("…") != std::string::npos && t.elapsed() < 5000) Wait(5);
    return Counter();
  }
  std::string Counter() {
    for (QLabel* l : SearchWindow()->findChildren<QLabel*>())
      if (l->geometry().top() > 20) return l->text().toStdString();
    return {};
  }
};

TEST_F(SearchTest, WindowHasTheTitleSizeAndSevenChildrenTheProgramDocks) {
  Open(Fixture("search.pdf"));
  SelectTool("Find Text Tool");
  QWidget* w = SearchWindow();
  ASSERT_NE(w, nullptr);
  HWND front = GetForegroundWindow();
  char title[64] = {0};
  GetWindowTextA(front, title, sizeof title);
  EXPECT_EQ(Utf8(title), "高级搜索");
  EXPECT_EQ(w->size(), QSize(270, 61));
  std::vector<HWND> children;
  EnumChildWindows(front, [](HWND h, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&children));
  ASSERT_EQ(children.size(), 7u);
  // The field takes the typing; Esc closes; the button brings it back.
  char klass[32] = {0};
  GetClassNameA(children[6], klass, sizeof klass);
  EXPECT_STREQ(klass, "Edit");
  Key(Qt::Key_Escape, Qt::NoModifier, w->findChild<QLineEdit*>());
  EXPECT_FALSE(w->isVisible());
  SelectTool("Find Text Tool");
  EXPECT_TRUE(w->isVisible());
}

// Chosen again while it is open, after the user went back to the page, the
// window offers its old text selected, also when the window manager hands
// the focus over only after a round through the main window: typing
// replaces the text.
TEST_F(SearchTest, ChosenAgainTheOldTextIsSelectedForTyping) {
  Open(Fixture("search.pdf"));
  SelectTool("Find Text Tool");
  QWidget* w = SearchWindow();
  ASSERT_NE(w, nullptr);
  auto* field = w->findChild<QLineEdit*>();
  field->setText("concrete");
  field->deselect();
  QApplication::setActiveWindow(HostWindow()->window());
  SelectTool("Find Text Tool");
  QApplication::setActiveWindow(HostWindow()->window());
  field->deselect();  // what a focus round through the main window may leave
  QApplication::setActiveWindow(w);
  Wait(20);
  EXPECT_TRUE(field->hasSelectedText());
  EXPECT_EQ(field->selectedText(), "concrete");
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s");
  QApplication::sendEvent(field, &typed);
  EXPECT_EQ(field->text(), "s");
}

TEST_F(SearchTest, CountsLatinAndChineseHitsAlsoAcrossLineBreaks) {
  Open(Fixture("search.pdf"));
  SelectTool("Find Text Tool");
  ASSERT_NE(SearchWindow(), nullptr);
  struct Case {
    const char* text;
    bool matchCase, wholeWord;
    const char* counter;
  } cases[] = {
      {"concrete", false, false, "1 / 4"},
      {"concrete", true, false, "1 / 2"},
      {"  concrete   cover ", false, false, "1 / 2"},  // one of them over a line break
      {"reinforcement", false, false, "1 / 3"},
      {"reinforcement", false, true, "1 / 2"},
      {"钢筋混凝土", false, false, "1 / 2"},  // the first over a line break
      {"钢筋", false, false, "1 / 4"},
      {"steel concrete", false, false, "Not found"},
      // Lines set wide apart, which MuPDF keeps in blocks of their own.
      {"the inside face", false, false, "1 / 1"},
      {"墙体内表面计算", false, false, "1 / 1"},
      {"Notes The floor", false, false, "Not found"},  // a heading is not joined to its paragraph
      {"   ", false, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Search(c.text, c.matchCase, c.wholeWord), c.counter) << c.text;
}

TEST_F(SearchTest, EnterAndF3StepThroughHitsAcrossPages) {
  Open(Fixture("search.pdf"));
  SelectTool("Find Text Tool");
  ASSERT_EQ(Search("混凝土"), "1 / 3");
  QLineEdit* field = SearchWindow()->findChild<QLineEdit*>();
  auto page = [&] {
    std::vector<AxVariant> args = {AxVariant::FromInt(0)};
    Call(26, "1I", args);
    return args[0].ToInt();
  };
  EXPECT_EQ(page(), 1);
  Key(Qt::Key_Return, Qt::NoModifier, field);
  EXPECT_EQ(Counter(), "2 / 3");
  EXPECT_EQ(page(), 3);
  Key(Qt::Key_F3, Qt::NoModifier, field);
  EXPECT_EQ(Counter(), "3 / 3");
  Key(Qt::Key_F3, Qt::NoModifier, field);
  EXPECT_EQ(Counter(), "1 / 3");  // round again
  EXPECT_EQ(page(), 1);
  Key(Qt::Key_F3, Qt::ShiftModifier, field);
  EXPECT_EQ(Counter(), "3 / 3");

  // A hit already on screen is marked without moving the pages.
  ASSERT_EQ(Search("concrete"), "1 / 4");
  auto scroll = [&] {
    std::vector<AxVariant> args = {AxVariant::FromInt(-1), AxVariant::FromInt(-1)};
    Call(111, "1I1I", args);
    return std::make_pair(args[0].ToInt(), args[1].ToInt());
  };
  auto before = scroll();
  Key(Qt::Key_Return, Qt::NoModifier, field);
  EXPECT_EQ(Counter(), "2 / 4");
  EXPECT_EQ(scroll(), before);
}

// A long document (every page the same line of text), made with MuPDF.
std::string MakeLongDocument(const std::string& path, int pages) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  pdf_document* doc = nullptr;
  fz_buffer* contents = nullptr;
  fz_font* font = nullptr;
  fz_var(doc);
  fz_var(contents);
  fz_var(font);
  std::string error;
  fz_try(ctx) {
    doc = pdf_create_document(ctx);
    font = fz_new_base14_font(ctx, "Helvetica");
    pdf_obj* resources = pdf_add_new_dict(ctx, doc, 1);
    pdf_dict_putp_drop(ctx, resources, "Font/F1", pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN));
    contents = fz_new_buffer_from_copied_data(
        ctx, reinterpret_cast<const unsigned char*>("BT /F1 12 Tf 72 700 Td (reinforced concrete) Tj ET"), 50);
    for (int i = 0; i < pages; ++i) {
      pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 595, 842), 0, resources, contents);
      pdf_insert_page(ctx, doc, -1, page);
      pdf_drop_obj(ctx, page);
    }
    pdf_save_document(ctx, doc, path.c_str(), nullptr);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, contents);
    fz_drop_font(ctx, font);
    pdf_drop_document(ctx, doc);
  }
  fz_catch(ctx) { error = fz_caught_message(ctx); }
  fz_drop_context(ctx);
  return error;
}

TEST_F(SearchTest, ALongSearchRunsBesideTheWindowAndEndsWithTheDocument) {
  std::string path = TempPath("long.pdf");
  ASSERT_EQ(MakeLongDocument(path, 5000), "");
  Open(path);
  SelectTool("Find Text Tool");
  SearchWindow()->findChild<QLineEdit*>()->setText("concrete");
  // Typing returns at once; the first hits show while the rest is searched.
  QElapsedTimer first;
  first.start();
  while (Counter().rfind("1 / ", 0) != 0 && first.elapsed() < 5000) Wait(2);
  std::string counter = Counter();
  EXPECT_EQ(counter.rfind("1 / ", 0), 0u) << counter;
  EXPECT_NE(counter.find("…"), std::string::npos) << counter;
  Call(22, "");
  EXPECT_EQ(Counter(), "");
  Wait(50);
  // Another document searches anew with the text still in the field.
  Open(Fixture("search.pdf"));
  QElapsedTimer t;
  t.start();
  while (Counter() != "1 / 4" && t.elapsed() < 5000) Wait(5);
  EXPECT_EQ(Counter(), "1 / 4");
}

// --- magnifier, loupe, page line and zoom tools

TEST_F(MeasureSearchTest, MagnifierRightClickSizesTheGlassLeftClickMagnifies) {
  OpenDrawing();
  SelectTool("Magnifier");
  QPointF at(300, 300);
  auto ringAt = [&](int radius) {
    Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    QImage shot = Viewport()->grab().toImage();
    QColor c = shot.pixelColor(int(at.x()) + radius - 2, int(at.y()));
    return c.lightness() < 100;
  };
  EXPECT_TRUE(ringAt(100));
  Click(at, Qt::RightButton);
  EXPECT_TRUE(ringAt(140));
  EXPECT_FALSE(ringAt(100));
  EXPECT_TRUE(DialogTexts("contextmenu").empty()) << "a right click is the glass's, not the menu's";
  ClearEvents();
  Click(at);
  EXPECT_EQ(CountOf(3), 0) << "magnifying does not zoom the view";
  // Leaving the pages' window takes the glass away.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(Viewport(), &leave);
  QImage shot = Viewport()->grab().toImage();
  EXPECT_GT(shot.pixelColor(int(at.x()) + 140 - 2, int(at.y())).lightness(), 100);
}

TEST_F(MeasureSearchTest, LoupeShowsThePartUnderThePointerInAWindowOfItsOwn) {
  OpenDrawing();
  SelectTool("Loupe Tool");
  Mouse(QEvent::MouseMove, At(0, 300, 342), Qt::NoButton, Qt::NoButton);
  QLabel* loupe = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "MorvaneCoreLoupe" && w->isVisible()) loupe = qobject_cast<QLabel*>(w);
  ASSERT_NE(loupe, nullptr);
  QImage image = loupe->pixmap().toImage();
  ASSERT_FALSE(image.isNull());
  // The wall crossing sits under the pointer: dark pixels left and above
  // of the middle, along the walls.
  QPoint c(image.width() / 2, image.height() / 2);
  EXPECT_LT(image.pixelColor(c.x() - 40, c.y()).lightness(), 128);
  EXPECT_LT(image.pixelColor(c.x(), c.y() - 40).lightness(), 128);
  EXPECT_GT(image.pixelColor(c.x() - 40, c.y() - 40).lightness(), 200);

  // The window lies over the pages; the pointer going under it neither
  // loses the pointer's moves nor hides that part: the window steps aside.
  EXPECT_TRUE(loupe->windowFlags() & Qt::WindowTransparentForInput);
  QPoint under = Viewport()->mapFromGlobal(loupe->geometry().center());
  ASSERT_TRUE(Viewport()->rect().contains(under)) << "the window starts over the pages";
  Mouse(QEvent::MouseMove, under, Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(loupe->geometry().adjusted(-8, -8, 8, 8).contains(Viewport()->mapToGlobal(under)));
  EXPECT_TRUE(loupe->isVisible());
  SelectTool("Hand Tool");
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->objectName() == "MorvaneCoreLoupe" && w->isVisible());
}

// --- page line and zoom tools -------------------------------------------------

TEST_F(MeasureSearchTest, PageLineShowsThePageTakesANumberAndShowsTheZoom) {
  Open(Fixture("multi.pdf"));
  auto* number = HostWindow()->findChild<QLineEdit*>("MorvaneCorePageNumber");
  ASSERT_NE(number, nullptr);
  auto* line = number->parentWidget();
  auto text = [&] {
    QString all;
    for (QObject* o : line->children())
      if (auto* l = qobject_cast<QLabel*>(o); l && l->isVisibleTo(line) && l != line->findChildren<QLabel*>().first())
        all += l->text() + '|';
    return number->text() + '|' + all;
  };
  Put(kZoom, "0I", AxVariant::FromInt(150));
  Call(kGoToPage, "0I", {AxVariant::FromInt(3)});
  EXPECT_EQ(text(), "3|/ 5|150%|");
  // Enter goes to a typed page; anything else puts the current page back.
  for (const char* typed : {"5", "0", "99", "x"}) {
    number->setText(typed);
    Key(Qt::Key_Return, Qt::NoModifier, number);
  }
  EXPECT_EQ(text(), "5|/ 5|150%|");
  QLabel* status = line->findChildren<QLabel*>().first();
  EXPECT_FALSE(status->text().isEmpty()) << "the opened file is named";
  Call(22, "");
  EXPECT_FALSE(number->isVisibleTo(line));
  EXPECT_EQ(status->text().toStdString(), "") << "the texts of a closed document go with it";
}

TEST_F(MeasureSearchTest, MeasuringTextsLeaveThePageLineWithTheTool) {
  OpenDrawing();
  auto* number = HostWindow()->findChild<QLineEdit*>("MorvaneCorePageNumber");
  ASSERT_NE(number, nullptr);
  QLabel* status = number->parentWidget()->findChildren<QLabel*>().first();
  SelectTool("Distance Tool");
  EXPECT_EQ(status->text().toStdString(), LastStatus()) << "the scale is shown";
  EXPECT_FALSE(status->text().isEmpty());
  Drag(At(0, kRoomLeft, kRoomTop, {3, 2}), At(0, kRoomRight, kRoomTop, {-2, 3}));
  EXPECT_FALSE(status->text().isEmpty()) << "the figure is shown";
  SelectTool("Select Text Tool");
  EXPECT_EQ(status->text().toStdString(), "") << "neither stays under another tool";
}

TEST_F(MeasureSearchTest, ZoomToolsZoomAboutTheClickAndToADraggedRectangle) {
  OpenDrawing();
  SelectTool("ZoomIn Tool");
  ClearEvents();
  // The room dragged over fills the window's width, in its middle.
  Drag(At(0, kRoomLeft, kRoomTop), At(0, kRoomRight, kRoomBottom));
  QPointF left = At(0, kRoomLeft, kRoomTop), right = At(0, kRoomRight, kRoomBottom);
  EXPECT_NEAR(right.x() - left.x(), Viewport()->width(), Viewport()->width() * 0.02);
  EXPECT_NEAR((left.x() + right.x()) / 2, Viewport()->width() / 2.0, 4);
  EXPECT_EQ(CountOf(3), 1);

  int before = static_cast<int>(Get(kZoom).ToInt());
  const double middle = (kRoomLeft + kRoomRight) / 2;
  QPointF corner = At(0, middle, kRoomTop);
  Click(corner);
  EXPECT_NEAR(Get(kZoom).ToInt(), before * 1.25, 1);
  EXPECT_EQ(CountOf(3), 2);
  QPointF after = At(0, middle, kRoomTop);
  EXPECT_NEAR(after.x(), corner.x(), 2) << "the clicked point stays put";
  EXPECT_NEAR(after.y(), corner.y(), 2);
  SelectTool("ZoomOut Tool");
  before = static_cast<int>(Get(kZoom).ToInt());
  Click(QPointF(100, 100));
  EXPECT_NEAR(Get(kZoom).ToInt(), before * 0.8, 1);
  // Zooming out to a rectangle a quarter of the window's width: a quarter
  // of the zoom.
  before = static_cast<int>(Get(kZoom).ToInt());
  double w = Viewport()->width(), h = Viewport()->height();
  Drag(QPointF(w / 2 - w / 8, h / 2 - h / 8), QPointF(w / 2 + w / 8, h / 2 + h / 8));
  EXPECT_NEAR(Get(kZoom).ToInt(), before / 4.0, 2);
}

}  // namespace
