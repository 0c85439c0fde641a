// Measuring drawings at a scale: the scale (from a ratio or a
// calibration), figures in real units, measurement annotations with the
// PDF measurement dictionary (/Measure with its number formats), reading
// such annotations back, and the line ends and crossings of a page's
// vector drawing to snap to.
#pragma once
#include <QLineF>
#include <QPointF>
#include <QString>
#include <string>
#include <vector>

#include "pdf_document.h"

namespace viewer {

enum class MeasureKind { Distance, Perimeter, Area };

struct MeasureScale {
  double unitsPerPoint = 25.4 / 72;  // real units per PDF point (paper millimetres by default)
  QString unit = QStringLiteral("mm");
  QString ratio = QStringLiteral("1:1");  // the /R text
  int decimals = 2;
};

// "1:100", "1 : 50", "1:100 m" (unit mm, m, cm, in or ft; mm by default).
// False with a reason for anything else, a zero or a negative side.
bool ParseRatio(const QString& text, MeasureScale& scale, QString& error);
// A scale from a line of `points` drawn over a known length typed as
// "3600", "3.6 m" or "12 ft" (the unit of the scale in use when none).
bool Calibrate(double points, const QString& known, const MeasureScale& current, MeasureScale& scale,
               QString& error);

// Length of a polyline and area of a polygon, in page points.
double PathLength(const std::vector<QPointF>& points, bool closed = false);
double PolygonArea(const std::vector<QPointF>& points);

// The figure of a measurement as its label shows it: "12.50 m", "3.20 m²".
QString MeasureLabel(MeasureKind kind, const std::vector<QPointF>& points, const MeasureScale& scale);

// Writes a measurement as a Line (distance), PolyLine (perimeter) or
// Polygon (area) annotation with its /Measure dictionary and its figure as
// the annotation's contents, as one undoable step. Points in page points of
// the unrotated page.
// `figure` (may be null) gets the figure as stored, which the saved file
// and its caption show.
bool AddMeasurement(PdfDocument& document, int page, MeasureKind kind, const std::vector<QPointF>& points,
                    const MeasureScale& scale, const QString& author, std::string& error, QString* figure = nullptr);

// A measurement found on a page (made here or by another program).
struct PageMeasurement {
  MeasureKind kind = MeasureKind::Distance;
  std::vector<QPointF> points;  // page points
  MeasureScale scale;
  QString label;
  QPointF anchor;      // where its label hangs from (page points)
  bool drawn = false;  // its appearance draws the figure itself,
  QRectF caption;      // in this box (page points)
};
std::vector<PageMeasurement> ReadMeasurements(PdfDocument& document, int page);

// A measurement's caption in its appearance: kCaptionSize points bold,
// kCaptionOffset points below right of the label's anchor.
constexpr double kCaptionOffset = 6, kCaptionSize = 9;

// Adds the figure of a measurement annotation (one with a ruler /Measure)
// to the appearance MuPDF has just drawn, with the font to draw it, so that
// other readers, printing and the reopened file show it. MuPDF calls only;
// called by the annotation store after every redraw.
void AddMeasureCaption(fz_context* ctx, pdf_annot* annot);
// The scale a document was measured at, from its first measurement or
// drawing viewport; false when it has none.
bool DocumentScale(PdfDocument& document, MeasureScale& scale);

// The straight pieces of a page's vector drawing (page points).
std::vector<QLineF> PageSegments(PdfDocument& document, int page);
// The line end or crossing of `segments` nearest to `point` within
// `radius` (page points); false when none is that near.
bool SnapPoint(const std::vector<QLineF>& segments, QPointF point, double radius, QPointF& snapped);

}  // namespace viewer
