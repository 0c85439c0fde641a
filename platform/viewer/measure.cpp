/*
 * Reads and writes PDF measurement annotations (lines, polylines and polygons carrying a ruler
 * /Measure dictionary), and supplies the scale arithmetic and snapping the measuring tools use. A
 * scale is held as units per page point: ParseRatio and Calibrate build one, MeasureLabel formats
 * live figures with it, and AddMeasurement writes it into the annotation's X, D and A number
 * formats. Reading goes back through ReadMeasureDict and ReadMeasurePoints into a ReadMeasure,
 * from which FigureText, FigureAnchor and LayOutCaption derive the label, so stored and displayed
 * figures come from one path. MuPDF calls run under the document's lock, and PageSegments collects
 * the stroked and filled path pieces that SnapPoint snaps to.
 */
#include "measure.h"

#include "annotation_store.h"

#include <QRegularExpression>
#include <cmath>
#include <cstring>

namespace viewer {
namespace {

// Millimetres in one PDF point, a point being 1/72 inch.
constexpr double kMmPerPoint = 25.4 / 72;

// Millimetres in one unit; 0 for an unknown unit.
double MmPerUnit(const QString& unit) {
  QString u = unit.trimmed().toLower();
  if (u == QLatin1String("mm")) return 1;
  if (u == QLatin1String("cm")) return 10;
  if (u == QLatin1String("m")) return 1000;
  if (u == QLatin1String("km")) return 1000000;
  if (u == QLatin1String("in")) return 25.4;
  if (u == QLatin1String("ft")) return 304.8;
  return 0;
}

// Gives "1:N" when the unit is known. Example: 1:100 in mm is about 35.278 mm per point, and
// 35.278 × 1 / 0.35278 gives 100, so the text is "1:100". An unknown unit gets the raw "1 pt =
// ..." form instead.
QString RatioText(double unitsPerPoint, const QString& unit) {
  double mm = MmPerUnit(unit);
  if (mm <= 0) return QStringLiteral("1 pt = %1 %2").arg(unitsPerPoint, 0, 'g', 6).arg(unit);
  double ratio = unitsPerPoint * mm / kMmPerPoint;
  return QStringLiteral("1:%1").arg(ratio, 0, 'g', 6);
}

// Counts the decimals that a power-of-ten precision asks for: 100 gives 2 and 1000 gives 3.
// Anything below 10, including 0 and negatives (raised to 1), gives 0, and the count is capped at
// 8.
int DecimalsOfPrecision(int precision) {
  int decimals = 0;
  for (int p = std::max(1, precision); p >= 10 && decimals < 8; p /= 10) ++decimals;
  return decimals;
}

// --- PDF objects (MuPDF calls only) ---------------------------------------

pdf_obj* PutNumberFormat(fz_context* ctx, pdf_obj* array, const char* unit, double factor, int precision) {
  // Appends one NumberFormat dictionary: U is the unit label, C the multiplier, D the precision,
  // and F "D" for decimal display.
  pdf_obj* format = pdf_array_push_dict(ctx, array, 6);
  pdf_dict_put_name(ctx, format, PDF_NAME(Type), "NumberFormat");
  pdf_dict_put_text_string(ctx, format, PDF_NAME(U), unit);
  pdf_dict_put_real(ctx, format, PDF_NAME(C), factor);
  pdf_dict_put_int(ctx, format, PDF_NAME(D), precision);
  pdf_dict_put_name(ctx, format, PDF_NAME(F), "D");
  return format;
}

// One measurement as read back from the file. Units, area unit and ratio are copied in with
// fz_strlcpy, so longer strings are cut to their array sizes.
struct ReadMeasure {
  int type;  // 0 none, else MeasureKind + 1
  fz_point points[256];
  int count;
  double factor, areaFactor;
  int precision;
  char unit[64], areaUnit[64], ratio[128];
  bool drawn;      // its appearance draws the figure (has a font)
  fz_rect caption;  // where, when drawn (page points)
};

// Only the array's first NumberFormat is read. A missing array, a non-dictionary entry, a
// non-number C, an empty U or a non-integer D each leaves the caller's value as it was.
void ReadNumberFormat(fz_context* ctx, pdf_obj* array, double* factor, char* unit, int* precision) {
  pdf_obj* format = pdf_array_get(ctx, array, 0);
  if (!pdf_is_dict(ctx, format)) return;
  pdf_obj* c = pdf_dict_get(ctx, format, PDF_NAME(C));
  if (pdf_is_number(ctx, c)) *factor = pdf_to_real(ctx, c);
  const char* u = pdf_dict_get_text_string(ctx, format, PDF_NAME(U));
  if (u && u[0]) fz_strlcpy(unit, u, 64);
  if (precision && pdf_is_int(ctx, pdf_dict_get(ctx, format, PDF_NAME(D))))
    *precision = pdf_dict_get_int(ctx, format, PDF_NAME(D));
}

// Fills `out` from a /Measure dictionary; false when it is not a ruler one.
bool ReadMeasureDict(fz_context* ctx, pdf_obj* measure, ReadMeasure* out) {
  // A dictionary without /Subtype is taken as a ruler one; any other subtype is rejected.
  if (!pdf_is_dict(ctx, measure)) return false;
  pdf_obj* subtype = pdf_dict_get(ctx, measure, PDF_NAME(Subtype));
  if (subtype && !pdf_name_eq(ctx, subtype, PDF_NAME(RL))) return false;
  double x = 0;
  char xUnit[64] = "";
  int precision = 100;
  // X carries the points-to-unit factor and must be above zero; NaN also fails this test.
  ReadNumberFormat(ctx, pdf_dict_gets(ctx, measure, "X"), &x, xUnit, &precision);
  if (!(x > 0)) return false;
  double d = 1, a = 1;
  char dUnit[64] = "", aUnit[64] = "";
  // D's precision, when present, overrides X's; the default of 100 means two decimals.
  ReadNumberFormat(ctx, pdf_dict_get(ctx, measure, PDF_NAME(D)), &d, dUnit, &precision);
  bool hasArea = pdf_is_array(ctx, pdf_dict_get(ctx, measure, PDF_NAME(A)));
  ReadNumberFormat(ctx, pdf_dict_get(ctx, measure, PDF_NAME(A)), &a, aUnit, nullptr);
  // Distances use X × D; areas use X² × A when /A exists, and the squared distance factor
  // otherwise. Example: X with C 0.5 and D with C 2 give factor 1; with /A at C 1 the area factor
  // is 0.25, and without /A it is 1.
  out->factor = x * (d > 0 ? d : 1);
  out->areaFactor = hasArea ? x * x * (a > 0 ? a : 1) : out->factor * out->factor;
  out->precision = precision;
  // D's unit wins over X's, and the ratio text is copied as stored (empty when absent).
  fz_strlcpy(out->unit, dUnit[0] ? dUnit : xUnit, sizeof out->unit);
  fz_strlcpy(out->areaUnit, aUnit, sizeof out->areaUnit);
  const char* r = pdf_dict_get_text_string(ctx, measure, PDF_NAME(R));
  fz_strlcpy(out->ratio, r ? r : "", sizeof out->ratio);
  return true;
}

// The kind and points of a measurement annotation (page points).
void ReadMeasurePoints(fz_context* ctx, pdf_annot* annot, ReadMeasure* m) {
  // A line gives its two end points and kind 1. Every other annotation is read by its vertices, up
  // to 256, as kind 2 for a polyline and 3 otherwise.
  enum pdf_annot_type type = pdf_annot_type(ctx, annot);
  if (type == PDF_ANNOT_LINE) {
    pdf_annot_line(ctx, annot, &m->points[0], &m->points[1]);
    m->count = 2;
    m->type = 1;
  } else {
    m->count = std::min(pdf_annot_vertex_count(ctx, annot), 256);
    for (int i = 0; i < m->count; ++i) m->points[i] = pdf_annot_vertex(ctx, annot, i);
    m->type = type == PDF_ANNOT_POLY_LINE ? 2 : 3;
  }
}

// The figure as its label shows it ("20.00 m", "3.20 m²"), UTF-8.
void FigureText(const ReadMeasure& m, char* out, size_t size) {
  double value = 0;
  const char* unit = m.unit;
  char areaUnit[80];
  // Areas use the shoelace sum. Example: the square (0,0), (10,0), (10,10), (0,10) gives twice =
  // 200, so 100 square points times the area factor.
  if (m.type == 3) {
    double twice = 0;
    for (int i = 0; i < m.count; ++i) {
      fz_point a = m.points[i], b = m.points[(i + 1) % m.count];
      twice += double(a.x) * b.y - double(b.x) * a.y;
    }
    value = std::abs(twice) / 2 * m.areaFactor;
    // Without an area unit, the length unit gets a UTF-8 superscript two appended.
    if (m.areaUnit[0]) unit = m.areaUnit;
    else unit = (std::snprintf(areaUnit, sizeof areaUnit, "%s\u00b2", m.unit), areaUnit);
  } else {
    // Lengths sum each consecutive pair, so a path never returns to its start, and a single point
    // gives 0.
    for (int i = 1; i < m.count; ++i) value += std::hypot(double(m.points[i].x) - m.points[i - 1].x, double(m.points[i].y) - m.points[i - 1].y);
    value *= m.factor;
  }
  std::snprintf(out, size, "%.*f %s", DecimalsOfPrecision(m.precision), value, unit);
}

// Where the figure goes (page points): the middle of a distance, the end
// of a path, the centre of an area's corners; the label hangs below right.
fz_point FigureAnchor(const ReadMeasure& m) {
  // With no points, the figure sits at the origin.
  if (m.count <= 0) return fz_make_point(0, 0);
  if (m.type == 1) return fz_make_point((m.points[0].x + m.points[1].x) / 2, (m.points[0].y + m.points[1].y) / 2);
  if (m.type == 2) return m.points[m.count - 1];
  fz_point at = fz_make_point(0, 0);
  // An area's anchor averages its vertices, dividing each coordinate by the count as it is added.
  for (int i = 0; i < m.count; ++i) at.x += m.points[i].x / m.count, at.y += m.points[i].y / m.count;
  return at;
}

// A measurement's caption: its figure in Helvetica's encoding (Latin-1;
// anything else shows as "?"), escaped for a PDF string, and its box on the
// page (page points), below right of the anchor, or on the anchor's other
// side where it would reach beyond the page, as the label on screen does
// at the window's edge.
struct Caption {
  char text[512];
  size_t length;
  fz_rect box;
};
constexpr float kCaptionPadX = 3, kCaptionPadY = 2;

// Each UTF-8 rune outside printable ASCII and 0xA0–0xFF becomes "?". Its bold-font advance times
// the caption size adds to the width. Parentheses and backslashes get a backslash escape, which
// adds no width because it is not drawn.
void LayOutCaption(fz_context* ctx, fz_font* font, const ReadMeasure& m, fz_rect page, Caption* out) {
  char figure[256];
  FigureText(m, figure, sizeof figure);
  const float offset = float(kCaptionOffset), size = float(kCaptionSize);
  float width = 0;
  out->length = 0;
  // Stopping at length + 2 leaves room in the 512-byte buffer for an escape, its character and the
  // terminating zero.
  for (const char* p = figure; *p && out->length + 2 < sizeof out->text;) {
    int c = 0;
    p += fz_chartorune(&c, p);
    if (c < 0x20 || (c > 0x7e && c < 0xa0) || c > 0xff) c = '?';
    width += fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, c), 0) * size;
    if (c == '(' || c == ')' || c == '\\') out->text[out->length++] = '\\';
    out->text[out->length++] = static_cast<char>(c);
  }
  out->text[out->length] = 0;
  fz_point at = FigureAnchor(m);
  fz_rect box = fz_make_rect(at.x + offset, at.y + offset, at.x + offset + width + 2 * kCaptionPadX,
                             at.y + offset + size * 0.95f + 2 * kCaptionPadY);
  // A box reaching past the page's right edge is moved so that its right edge sits offset to the
  // left of the anchor; a box reaching past the bottom is likewise moved above the anchor.
  if (box.x1 > page.x1) box = fz_translate_rect(box, at.x - offset - box.x1, 0);
  if (box.y1 > page.y1) box = fz_translate_rect(box, 0, at.y - offset - box.y1);
  out->box = box;
}

// Inputs for WriteMeasureAnnotation, passed through a void pointer. The string members point into
// buffers that AddMeasurement keeps alive for the call, and at most 64 points fit.
struct WrittenMeasure {
  enum pdf_annot_type type;
  const char* intent;
  fz_point points[64];
  int count;
  float color[3];
  const char* author;
  const char* ratio;
  const char* unit;
  const char* areaUnit;
  double factor;
  int precision;
  char figure[256];  // out: the figure as stored
};

// Makes the annotation on a loaded page; runs as one undoable step.
void WriteMeasureAnnotation(fz_context* ctx, pdf_document* doc, pdf_page* page, void* data) {
  auto* m = static_cast<WrittenMeasure*>(data);
  // The created annotation is a reference that fz_always drops whether or not filling it throws;
  // the rethrow hands any error to the caller.
  pdf_annot* annot = pdf_create_annot(ctx, page, m->type);
  fz_try(ctx) {
    if (m->type == PDF_ANNOT_LINE) pdf_set_annot_line(ctx, annot, m->points[0], m->points[1]);
    else
      for (int i = 0; i < m->count; ++i) pdf_add_annot_vertex(ctx, annot, m->points[i]);
    pdf_set_annot_color(ctx, annot, 3, m->color);
    if (m->author[0]) pdf_set_annot_author(ctx, annot, m->author);
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    // IT names the dimension intent, and Cap asks for a line's contents to be shown as its
    // caption.
    pdf_dict_puts_drop(ctx, obj, "IT", pdf_new_name(ctx, m->intent));
    if (m->type == PDF_ANNOT_LINE) pdf_dict_puts(ctx, obj, "Cap", PDF_TRUE);
    pdf_obj* measure = pdf_new_dict(ctx, doc, 6);
    pdf_dict_puts_drop(ctx, obj, "Measure", measure);
    pdf_dict_put_name(ctx, measure, PDF_NAME(Type), "Measure");
    pdf_dict_put_name(ctx, measure, PDF_NAME(Subtype), "RL");
    pdf_dict_put_text_string(ctx, measure, PDF_NAME(R), m->ratio);
    // X turns points into the unit; D and A give distances and areas in it.
    pdf_obj* x = pdf_new_array(ctx, doc, 1);
    pdf_dict_puts_drop(ctx, measure, "X", x);
    // X holds the real factor and unit. D and A have factor 1, so reading them back multiplies by
    // nothing, and A carries the squared unit.
    PutNumberFormat(ctx, x, m->unit, m->factor, m->precision);
    PutNumberFormat(ctx, pdf_dict_put_array(ctx, measure, PDF_NAME(D), 1), m->unit, 1, m->precision);
    PutNumberFormat(ctx, pdf_dict_put_array(ctx, measure, PDF_NAME(A), 1), m->areaUnit, 1, m->precision);
    // The figure from what is stored (points and factor as the file keeps
    // them), as the caption and a reopened file show it.
    ReadMeasure stored{};
    ReadMeasureDict(ctx, measure, &stored);
    ReadMeasurePoints(ctx, annot, &stored);
    FigureText(stored, m->figure, sizeof m->figure);
    pdf_set_annot_contents(ctx, annot, m->figure);
  }
  fz_always(ctx) { pdf_drop_annot(ctx, annot); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

constexpr int kMaxPageMeasurements = 256;

// Fills `out` (room for kMaxPageMeasurements) and returns how many, -1 on failure.
int ReadPageMeasurements(fz_context* ctx, pdf_document* doc, int number, ReadMeasure* out, ReadMeasure* viewport) {
  pdf_page* page = nullptr;
  fz_font* font = nullptr;
  fz_var(page);
  fz_var(font);
  int found = 0;
  fz_try(ctx) {
    page = pdf_load_page(ctx, doc, number);
    for (pdf_annot* annot = pdf_first_annot(ctx, page); annot && found < kMaxPageMeasurements;
         annot = pdf_next_annot(ctx, annot)) {
      enum pdf_annot_type type = pdf_annot_type(ctx, annot);
      if (type != PDF_ANNOT_LINE && type != PDF_ANNOT_POLY_LINE && type != PDF_ANNOT_POLYGON) continue;
      ReadMeasure& m = out[found];
      m = ReadMeasure{};
      if (!ReadMeasureDict(ctx, pdf_dict_gets(ctx, pdf_annot_obj(ctx, annot), "Measure"), &m)) continue;
      ReadMeasurePoints(ctx, annot, &m);
      // drawn is true when the normal appearance has font resources, as AddMeasureCaption leaves
      // them. Only those measurements get a caption box, laid out with the same code that drew it.
      m.drawn = pdf_dict_len(ctx, pdf_dict_getp(ctx, pdf_annot_obj(ctx, annot), "AP/N/Resources/Font")) > 0;
      if (m.drawn && m.count > 0) {
        // The font is made at the first drawn measurement and dropped once in fz_always.
        if (!font) font = fz_new_base14_font(ctx, "Helvetica-Bold");
        Caption caption;
        LayOutCaption(ctx, font, m, pdf_bound_page(ctx, page), &caption);
        m.caption = caption.box;
      }
      ++found;
    }
    // Drawings made by design programs carry their scale in viewports.
    if (viewport) {
      pdf_obj* vp = pdf_dict_gets(ctx, page->obj, "VP");
      // The first /VP entry with a ruler measure fills viewport; setting its type to 1 ends the
      // loop.
      for (int i = 0; i < pdf_array_len(ctx, vp) && !viewport->type; ++i)
        if (ReadMeasureDict(ctx, pdf_dict_gets(ctx, pdf_array_get(ctx, vp, i), "Measure"), viewport)) viewport->type = 1;
    }
  }
  fz_always(ctx) {
    fz_drop_font(ctx, font);
    if (page) fz_drop_page(ctx, &page->super);
  }
  // Any MuPDF error gives -1 and discards the count; callers clamp it to zero.
  fz_catch(ctx) { found = -1; }
  return found;
}

// Turns a read measurement into the tools' scale, with the precision becoming a decimal count.
MeasureScale ScaleOf(const ReadMeasure& m) {
  MeasureScale s;
  s.unitsPerPoint = m.factor;
  s.unit = QString::fromUtf8(m.unit);
  s.ratio = QString::fromUtf8(m.ratio);
  s.decimals = DecimalsOfPrecision(m.precision);
  return s;
}

// --- segments of the page's drawing --------------------------------------

struct SegmentWalk {
  // Walker state: ctm maps path coordinates onto the page, start is the current subpath's start
  // (used for closing), and current is the pen position.
  std::vector<QLineF>* out;
  fz_matrix ctm;
  fz_point start, current;
};

// Segments are stored already transformed by the path's matrix.
void Add(SegmentWalk* w, fz_point a, fz_point b) {
  if (w->out->size() >= 200000) return;  // enough for any sheet; keeps snapping quick
  fz_point p = fz_transform_point(a, w->ctm), q = fz_transform_point(b, w->ctm);
  // Called from inside MuPDF: nothing may be thrown through it.
  try {
    w->out->emplace_back(p.x, p.y, q.x, q.y);
  } catch (...) {
  }
}

void WalkMove(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<SegmentWalk*>(arg);
  w->start = w->current = fz_make_point(x, y);
}
void WalkLine(fz_context*, void* arg, float x, float y) {
  auto* w = static_cast<SegmentWalk*>(arg);
  fz_point p = fz_make_point(x, y);
  Add(w, w->current, p);
  w->current = p;
}
void WalkCurve(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
  // Curves count by their chord: enough to snap to their ends.
  WalkLine(nullptr, arg, x3, y3);
}
void WalkClose(fz_context*, void* arg) {
  auto* w = static_cast<SegmentWalk*>(arg);
  // A closing edge is added only when the pen is away from the start, so shapes already closed get
  // no zero-length segment; either way the pen returns to the start.
  if (w->current.x != w->start.x || w->current.y != w->start.y) Add(w, w->current, w->start);
  w->current = w->start;
}

// Only the move, line, curve and close callbacks are set.
const fz_path_walker kWalker = {WalkMove, WalkLine, WalkCurve, WalkClose, nullptr, nullptr, nullptr, nullptr};

struct SegmentDevice {
  fz_device super;
  std::vector<QLineF>* out;
};

// Each path gets a fresh walker state that appends into the device's vector.
void CollectPath(fz_context* ctx, fz_device* dev, const fz_path* path, fz_matrix ctm) {
  SegmentWalk walk{reinterpret_cast<SegmentDevice*>(dev)->out, ctm, {}, {}};
  fz_walk_path(ctx, path, &kWalker, &walk);
}
void StrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                fz_colorspace*, const float*, float, fz_color_params) {
  CollectPath(ctx, dev, path, ctm);
}
void FillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*,
              float, fz_color_params) {
  // Thin filled shapes are lines to the eye (walls drawn as filled strips).
  CollectPath(ctx, dev, path, ctm);
}

// The derived device sets only the stroke and fill callbacks, so text, images and clips add
// nothing. fz_identity keeps the segments in MuPDF's page space.
bool RunSegments(fz_context* ctx, pdf_document* doc, int number, std::vector<QLineF>* out) {
  fz_page* page = nullptr;
  SegmentDevice* dev = nullptr;
  bool ok = true;
  fz_var(page);
  fz_var(dev);
  fz_try(ctx) {
    page = fz_load_page(ctx, &doc->super, number);
    dev = fz_new_derived_device(ctx, SegmentDevice);
    dev->out = out;
    dev->super.stroke_path = StrokePath;
    dev->super.fill_path = FillPath;
    fz_run_page_contents(ctx, page, &dev->super, fz_identity, nullptr);
    fz_close_device(ctx, &dev->super);
  }
  fz_always(ctx) {
    fz_drop_device(ctx, &dev->super);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) { ok = false; }
  return ok;
}

// Only crossings that lie inside both segments count; parallel lines and crossings on the
// segments' extensions do not.
bool Crossing(const QLineF& a, const QLineF& b, QPointF& at) {
  QPointF p;
  if (a.intersects(b, &p) != QLineF::BoundedIntersection) return false;
  at = p;
  return true;
}

// Projects p onto the segment and clamps to its ends. Example: for segment (0,0)-(10,0) and p at
// (15,3), t is 1.5, clamped to 1, so the distance is measured from (10,0), about 5.83. A
// zero-length segment measures to p1.
double DistanceToSegment(const QLineF& s, QPointF p) {
  QPointF d = s.p2() - s.p1();
  double len2 = QPointF::dotProduct(d, d);
  double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - s.p1(), d) / len2, 0.0, 1.0) : 0;
  QPointF q = s.p1() + t * d - p;
  return std::hypot(q.x(), q.y());
}

// The caption of a measurement in its appearance, as the view shows its
// label: bold 9 pt text in a white box framed in the annotation's colour,
// below right of the anchor, upright on the page as shown (/Rotate).

// Appends a page-space point mapped into the form's space.
void AppendPoint(fz_context* ctx, fz_buffer* buf, fz_point p, fz_matrix toForm, const char* op) {
  p = fz_transform_point(p, toForm);
  fz_append_printf(ctx, buf, "%g %g %s\n", p.x, p.y, op);
}

}  // namespace

// Draws the caption into the existing normal appearance of a ruler measurement with at least two
// points. Any other annotation is left unchanged.
void AddMeasureCaption(fz_context* ctx, pdf_annot* annot) {
  pdf_obj* obj = pdf_annot_obj(ctx, annot);
  pdf_obj* ap = pdf_dict_getp(ctx, obj, "AP/N");
  ReadMeasure m{};
  if (!pdf_is_stream(ctx, ap) || !ReadMeasureDict(ctx, pdf_dict_gets(ctx, obj, "Measure"), &m)) return;
  ReadMeasurePoints(ctx, annot, &m);
  if (m.count < 2) return;
  pdf_document* doc = pdf_get_bound_document(ctx, obj);
  fz_font* font = fz_new_base14_font(ctx, "Helvetica-Bold");
  fz_buffer* buf = nullptr;
  fz_var(buf);
  fz_try(ctx) {
    Caption caption;
    LayOutCaption(ctx, font, m, pdf_bound_page(ctx, pdf_annot_page(ctx, annot)), &caption);
    const fz_rect box = caption.box;
    const float size = float(kCaptionSize);
    // Everything mapped from page space (y down) into the form: page space
    // -> default user space -> the form's own space.
    fz_matrix pageCtm;
    // toUser undoes the page transform, and toForm then undoes the form's /Matrix, so points sent
    // through toForm land where the caption box lies on the page as shown.
    pdf_page_transform(ctx, pdf_annot_page(ctx, annot), nullptr, &pageCtm);
    fz_matrix toUser = fz_invert_matrix(pageCtm);
    fz_matrix toForm = fz_concat(toUser, fz_invert_matrix(pdf_dict_get_matrix(ctx, ap, PDF_NAME(Matrix))));
    float color[4] = {0, 0, 0, 0};
    int n = 0;
    pdf_annot_color(ctx, annot, &n, color);
    // Any colour that is not RGB falls back to the same red AddMeasurement writes.
    if (n != 3) color[0] = 0.85f, color[1] = color[2] = 0.1f;

    // The old content is wrapped in q/Q so that graphics state it leaves set cannot alter the
    // caption. The inner fz_always drops the loaded stream even if copying throws.
    fz_buffer* old = pdf_load_stream(ctx, ap);
    fz_try(ctx) {
      buf = fz_new_buffer(ctx, fz_buffer_storage(ctx, old, nullptr) + 512);
      fz_append_string(ctx, buf, "q\n");
      fz_append_buffer(ctx, buf, old);
      fz_append_string(ctx, buf, "\nQ\nq\n");
    }
    fz_always(ctx) { fz_drop_buffer(ctx, old); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    pdf_obj* resources = pdf_dict_get(ctx, ap, PDF_NAME(Resources));
    if (!pdf_is_dict(ctx, resources)) resources = pdf_dict_put_dict(ctx, ap, PDF_NAME(Resources), 2);
    AppendOpacity(ctx, annot, ap, buf);
    // The frame is a 0.75-wide stroke in the annotation's colour around a white fill, drawn by B
    // as one path through the four mapped corners.
    fz_append_printf(ctx, buf, "0.75 w 1 g %g %g %g RG\n", color[0], color[1], color[2]);
    AppendPoint(ctx, buf, fz_make_point(box.x0, box.y0), toForm, "m");
    AppendPoint(ctx, buf, fz_make_point(box.x1, box.y0), toForm, "l");
    AppendPoint(ctx, buf, fz_make_point(box.x1, box.y1), toForm, "l");
    AppendPoint(ctx, buf, fz_make_point(box.x0, box.y1), toForm, "l");
    fz_append_string(ctx, buf, "h B\n");
    // Upright text: text space (y up) -> page space (y down) -> the form.
    fz_point base = fz_make_point(box.x0 + kCaptionPadX, box.y1 - kCaptionPadY - 0.21f * size);
    fz_matrix tm = fz_concat(fz_make_matrix(1, 0, 0, -1, base.x, base.y), toForm);
    // The text fill is the frame colour divided by 1.3, a darker shade of it.
    fz_append_printf(ctx, buf, "BT /Caption %g Tf %g %g %g rg %g %g %g %g %g %g Tm (", size, color[0] / 1.3f,
                     color[1] / 1.3f, color[2] / 1.3f, tm.a, tm.b, tm.c, tm.d, tm.e, tm.f);
    // The escaped Latin-1 bytes from LayOutCaption go straight into the PDF string.
    fz_append_data(ctx, buf, caption.text, caption.length);
    fz_append_string(ctx, buf, ") Tj ET\nQ\n");

    pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    if (!pdf_is_dict(ctx, fonts)) fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
    // One font object serves the captions of a page: it is taken from
    // another measurement when there is one, so redrawing adds none.
    pdf_obj* helvetica = nullptr;
    for (pdf_annot* a = pdf_first_annot(ctx, pdf_annot_page(ctx, annot)); a && !helvetica; a = pdf_next_annot(ctx, a)) {
      pdf_obj* font = pdf_dict_getp(ctx, pdf_annot_obj(ctx, a), "AP/N/Resources/Font/Caption");
      if (pdf_is_indirect(ctx, font) && !strcmp(pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(BaseFont))), "Helvetica-Bold"))
        helvetica = font;
    }
    if (helvetica) {
      pdf_dict_puts(ctx, fonts, "Caption", helvetica);
    } else {
      // Otherwise a new indirect Type1 Helvetica-Bold with WinAnsiEncoding is added, which later
      // captions on the page find and share.
      helvetica = pdf_add_new_dict(ctx, doc, 4);
      pdf_dict_puts_drop(ctx, fonts, "Caption", helvetica);
      pdf_dict_put(ctx, helvetica, PDF_NAME(Type), PDF_NAME(Font));
      pdf_dict_put(ctx, helvetica, PDF_NAME(Subtype), PDF_NAME(Type1));
      pdf_dict_put_name(ctx, helvetica, PDF_NAME(BaseFont), "Helvetica-Bold");
      pdf_dict_put(ctx, helvetica, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
    }
    // The appearance stream is replaced with the combined content.
    pdf_update_stream(ctx, doc, ap, buf, 0);

    // The form's box and the annotation's rectangle take the caption in.
    fz_rect userBox = fz_transform_rect(fz_expand_rect(box, 0.5f), toUser);
    // Expanding the box by 0.5 covers the half of the 0.75 frame stroke that lies outside it. Rect
    // is in default user space and BBox is in the form's space, so each takes its own mapping.
    fz_rect rect = fz_union_rect(pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect)), userBox);
    fz_rect bbox = fz_union_rect(pdf_dict_get_rect(ctx, ap, PDF_NAME(BBox)), fz_transform_rect(fz_expand_rect(box, 0.5f), toForm));
    pdf_dict_put_rect(ctx, ap, PDF_NAME(BBox), bbox);
    pdf_dict_put_rect(ctx, obj, PDF_NAME(Rect), rect);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, buf);
    fz_drop_font(ctx, font);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// Accepts "paper:real" with an ASCII or full-width colon and an optional unit, defaulting to mm.
// The ratio itself has no unit; the unit only chooses how figures are shown. Example: "1:100 m"
// gives 0.35278 × 100 / 1 / 1000 ≈ 0.035278 m per point.
bool ParseRatio(const QString& text, MeasureScale& scale, QString& error) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)\\s*[:：]\\s*([0-9]+(?:\\.[0-9]+)?)\\s*([A-Za-z]*)\\s*$"));
  QRegularExpressionMatch m = pattern.match(text);
  if (!m.hasMatch()) {
    error = QStringLiteral("\"%1\" is not a scale such as 1:100.").arg(text.trimmed());
    return false;
  }
  double paper = m.captured(1).toDouble(), real = m.captured(2).toDouble();
  QString unit = m.captured(3).isEmpty() ? QStringLiteral("mm") : m.captured(3).toLower();
  // isfinite rejects ratios whose quotient overflows, such as a huge real side over a tiny paper
  // one.
  if (!(paper > 0) || !(real > 0) || !std::isfinite(real / paper)) {
    error = QStringLiteral("Both sides of the scale \"%1\" must be above zero.").arg(text.trimmed());
    return false;
  }
  if (MmPerUnit(unit) <= 0) {
    error = QStringLiteral("\"%1\" is not a known unit (mm, cm, m, km, in, ft).").arg(unit);
    return false;
  }
  scale.unit = unit;
  scale.unitsPerPoint = kMmPerPoint * real / paper / MmPerUnit(unit);
  // The ratio text keeps the numbers as typed, so "1 : 100.0" is stored as "1:100.0".
  scale.ratio = QStringLiteral("%1:%2").arg(m.captured(1), m.captured(2));
  return true;
}

// Derives a scale from a drawn line of `points` page points and its known length. Example: a
// 360-point line known to be "3.6 m" gives 0.01 m per point, and RatioText gives 0.01 × 1000 /
// 0.35278 ≈ 28.3465, shown as "1:28.3465".
bool Calibrate(double points, const QString& known, const MeasureScale& current, MeasureScale& scale,
               QString& error) {
  // Lines of half a point or less are refused, and so is NaN.
  if (!(points > 0.5)) {
    error = QStringLiteral("The line drawn has no length; draw it over a known length.");
    return false;
  }
  static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)\\s*([A-Za-z]*)\\s*$"));
  QRegularExpressionMatch m = pattern.match(known);
  double value = m.hasMatch() ? m.captured(1).toDouble() : 0;
  // A length given without a unit keeps the current scale's unit.
  QString unit = m.hasMatch() && !m.captured(2).isEmpty() ? m.captured(2).toLower() : current.unit;
  if (!m.hasMatch() || !(value > 0)) {
    error = QStringLiteral("\"%1\" is not a length above zero, such as 3600 or 3.6 m.").arg(known.trimmed());
    return false;
  }
  if (MmPerUnit(unit) <= 0) {
    error = QStringLiteral("\"%1\" is not a known unit (mm, cm, m, km, in, ft).").arg(unit);
    return false;
  }
  // Starting from current keeps its decimals.
  scale = current;
  scale.unit = unit;
  scale.unitsPerPoint = value / points;
  scale.ratio = RatioText(scale.unitsPerPoint, unit);
  return true;
}

// The closing edge is added only for three or more points, so a two-point path is not counted
// twice.
double PathLength(const std::vector<QPointF>& points, bool closed) {
  double length = 0;
  for (size_t i = 1; i < points.size(); ++i) length += QLineF(points[i - 1], points[i]).length();
  if (closed && points.size() > 2) length += QLineF(points.back(), points.front()).length();
  return length;
}

// Shoelace formula: the absolute value makes vertex order irrelevant, and fewer than three points
// give 0.
double PolygonArea(const std::vector<QPointF>& points) {
  double twice = 0;
  for (size_t i = 0, n = points.size(); i < n; ++i) {
    const QPointF &a = points[i], &b = points[(i + 1) % n];
    twice += a.x() * b.y() - b.x() * a.y();
  }
  return std::abs(twice) / 2;
}

// Areas scale by units per point squared, which matches the area factor written for new
// measurements because A's factor is 1. Other kinds use PathLength times units per point.
QString MeasureLabel(MeasureKind kind, const std::vector<QPointF>& points, const MeasureScale& scale) {
  if (kind == MeasureKind::Area) {
    double area = PolygonArea(points) * scale.unitsPerPoint * scale.unitsPerPoint;
    return QStringLiteral("%1 %2").arg(area, 0, 'f', scale.decimals).arg(scale.unit + QStringLiteral("²"));
  }
  double length = PathLength(points) * scale.unitsPerPoint;
  return QStringLiteral("%1 %2").arg(length, 0, 'f', scale.decimals).arg(scale.unit);
}

bool AddMeasurement(PdfDocument& document, int page, MeasureKind kind, const std::vector<QPointF>& points,
                    const MeasureScale& scale, const QString& author, std::string& error, QString* figure) {
  // Distances and perimeters need two points and areas three; 64 is the room in WrittenMeasure.
  size_t need = kind == MeasureKind::Distance ? 2 : (kind == MeasureKind::Area ? 3 : 2);
  if (points.size() < need || points.size() > 64) {
    error = "a measurement needs between 2 and 64 points";
    return false;
  }
  if (page < 0 || page >= document.PageCount()) {
    error = "no such page";
    return false;
  }
  // These byte arrays own the UTF-8 text that m's pointers refer to, so they must outlive the Edit
  // call.
  QByteArray who = author.toUtf8(), ratio = scale.ratio.toUtf8(),
             unit = scale.unit.toUtf8(), areaUnit = (scale.unit + QStringLiteral("²")).toUtf8();
  WrittenMeasure m{};
  m.type = kind == MeasureKind::Distance ? PDF_ANNOT_LINE
           : kind == MeasureKind::Perimeter ? PDF_ANNOT_POLY_LINE
                                            : PDF_ANNOT_POLYGON;
  m.intent = kind == MeasureKind::Distance ? "LineDimension"
             : kind == MeasureKind::Perimeter ? "PolyLineDimension"
                                              : "PolygonDimension";
  m.count = static_cast<int>(points.size());
  for (int i = 0; i < m.count; ++i) m.points[i] = fz_make_point(float(points[i].x()), float(points[i].y()));
  m.color[0] = 0.85f, m.color[1] = 0.1f, m.color[2] = 0.1f;
  m.author = who.constData();
  m.ratio = ratio.constData();
  m.unit = unit.constData();
  m.areaUnit = areaUnit.constData();
  m.factor = scale.unitsPerPoint;
  // The precision is stored as a power of ten: 2 decimals give 100, which DecimalsOfPrecision
  // turns back into 2.
  m.precision = static_cast<int>(std::pow(10, std::clamp(scale.decimals, 0, 8)));
  if (!AnnotationStore::Edit(document, page, "Measure", WriteMeasureAnnotation, &m, error)) return false;
  if (figure) *figure = QString::fromUtf8(m.figure);
  return true;
}

// Each of the 256 slots holds up to 256 points, so they live on the heap. The lock covers only the
// MuPDF read, and the kind maps back from types 1–3 by subtracting one.
std::vector<PageMeasurement> ReadMeasurements(PdfDocument& document, int page) {
  std::vector<PageMeasurement> out;
  if (page < 0 || page >= document.PageCount()) return out;
  std::vector<ReadMeasure> found(kMaxPageMeasurements);
  int count;
  {
    std::lock_guard<std::mutex> guard(document.Lock());
    count = ReadPageMeasurements(MupdfContext::Instance().Base(), document.Pdf(), page, found.data(), nullptr);
  }
  // A count of -1 on failure becomes an empty result.
  found.resize(std::max(0, count));
  for (const ReadMeasure& m : found) {
    PageMeasurement pm;
    pm.kind = static_cast<MeasureKind>(m.type - 1);
    for (int i = 0; i < m.count; ++i) pm.points.emplace_back(m.points[i].x, m.points[i].y);
    pm.scale = ScaleOf(m);
    char figure[256];
    FigureText(m, figure, sizeof figure);
    pm.label = QString::fromUtf8(figure);
    pm.anchor = QPointF(FigureAnchor(m).x, FigureAnchor(m).y);
    pm.drawn = m.drawn;
    if (m.drawn) pm.caption = QRectF(QPointF(m.caption.x0, m.caption.y0), QPointF(m.caption.x1, m.caption.y1));
    out.push_back(std::move(pm));
  }
  return out;
}

// Within each page, annotation measurements win over viewport scales, and the first page with
// either decides. The lock is taken once per page.
bool DocumentScale(PdfDocument& document, MeasureScale& scale) {
  // The first pages are enough: a set of drawings shares its scale.
  int pages = std::min(document.PageCount(), 20);
  for (int page = 0; page < pages; ++page) {
    std::vector<ReadMeasure> found(kMaxPageMeasurements);
    ReadMeasure viewport{};
    int count;
    {
      std::lock_guard<std::mutex> guard(document.Lock());
      count = ReadPageMeasurements(MupdfContext::Instance().Base(), document.Pdf(), page, found.data(), &viewport);
    }
    if (count > 0) {
      scale = ScaleOf(found.front());
      return true;
    }
    if (viewport.type) {
      scale = ScaleOf(viewport);
      return true;
    }
  }
  return false;
}

// The lock is held for the whole content run.
std::vector<QLineF> PageSegments(PdfDocument& document, int page) {
  std::vector<QLineF> segments;
  if (page < 0 || page >= document.PageCount()) return segments;
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(document.Lock());
  RunSegments(ctx, document.Pdf(), page, &segments);
  return segments;
}

// Snaps to the nearest end point or crossing within radius. best starts at radius, so farther
// candidates never count, and <= lets a later candidate at an equal distance win.
bool SnapPoint(const std::vector<QLineF>& segments, QPointF point, double radius, QPointF& snapped) {
  std::vector<const QLineF*> near;
  double best = radius;
  bool found = false;
  auto consider = [&](QPointF candidate) {
    double d = QLineF(point, candidate).length();
    if (d <= best) {
      best = d;
      snapped = candidate;
      found = true;
    }
  };
  // A segment is kept when any part of it passes within radius; its ends are still offered, and
  // consider drops those that lie farther away.
  for (const QLineF& s : segments) {
    if (DistanceToSegment(s, point) > radius) continue;
    near.push_back(&s);
    consider(s.p1());
    consider(s.p2());
  }
  // Crossings only among the pieces near the pointer: few, so all pairs.
  if (near.size() > 400) near.resize(400);
  // A crossing can win where no end is near. Example: with radius 5 at (0,0), the segments
  // (-10,1)-(10,1) and (1,-10)-(1,10) have no end within reach, but their crossing (1,1), about
  // 1.41 away, is chosen. The 400 cap limits the pairs to 79,800.
  for (size_t i = 0; i < near.size(); ++i)
    for (size_t j = i + 1; j < near.size(); ++j) {
      QPointF at;
      if (Crossing(*near[i], *near[j], at)) consider(at);
    }
  return found;
}

}  // namespace viewer
