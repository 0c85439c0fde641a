/*
 * Reads and edits the annotations of a PDF page through MuPDF, and steps through their undo
 * journal. Each edit (Add, Transform, Restyle, SetContents, Remove) packs its arguments into an
 * input struct and passes a callback to Edit. Edit holds the document lock, loads the page and
 * runs the callback inside one journal operation, so each edit becomes one undo step; it undoes
 * that step when the edit fails. UpdateAppearances then lets MuPDF redraw the changed annotations
 * and adds what MuPDF does not draw: callout leaders, cloud borders, Latin widths for the Chinese
 * font and measurement captions. List turns each annotation into AnnotationData, including the
 * geometry used for picking. CopyPageAnnotations copies annotation dictionaries onto the last page
 * of another document.
 */
#include "annotation_store.h"

#include "measure.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace viewer {
namespace {

// Types whose geometry is their /Rect, which Add and Transform set through pdf_set_annot_rect.
bool HasRectProperty(int type) {
  return type == PDF_ANNOT_TEXT || type == PDF_ANNOT_FREE_TEXT || type == PDF_ANNOT_SQUARE ||
         type == PDF_ANNOT_CIRCLE || type == PDF_ANNOT_STAMP || type == PDF_ANNOT_CARET;
}

// Text markup, whose geometry is a list of quads.
bool IsMarkup(int type) {
  return type == PDF_ANNOT_HIGHLIGHT || type == PDF_ANNOT_UNDERLINE || type == PDF_ANNOT_SQUIGGLY ||
         type == PDF_ANNOT_STRIKE_OUT;
}

// Types that take a border width and, apart from free text, the stroke colour.
bool HasBorder(int type) {
  return type == PDF_ANNOT_FREE_TEXT || type == PDF_ANNOT_LINE || type == PDF_ANNOT_SQUARE ||
         type == PDF_ANNOT_CIRCLE || type == PDF_ANNOT_POLYGON || type == PDF_ANNOT_POLY_LINE ||
         type == PDF_ANNOT_INK;
}

// Types that take an interior colour. Free text's background lives in /C and is handled
// separately.
bool HasFill(int type) {
  return type == PDF_ANNOT_SQUARE || type == PDF_ANNOT_CIRCLE || type == PDF_ANNOT_POLYGON ||
         type == PDF_ANNOT_LINE;
}

// Alpha is dropped; opacity travels separately in the style.
void ToRgb(const QColor& c, float rgb[3]) {
  rgb[0] = static_cast<float>(c.redF());
  rgb[1] = static_cast<float>(c.greenF());
  rgb[2] = static_cast<float>(c.blueF());
}

// `n` is MuPDF's component count: 1 is grey, 3 is RGB, and 4 is CMYK converted to RGB. Any other
// count, 0 among them, gives an invalid QColor, which the style treats as no colour.
QColor FromComponents(int n, const float* c) {
  switch (n) {
    case 1: return QColor::fromRgbF(c[0], c[0], c[0]);
    case 3: return QColor::fromRgbF(c[0], c[1], c[2]);
    case 4: return QColor::fromCmykF(c[0], c[1], c[2], c[3]).toRgb();
    default: return {};
  }
}

fz_point P(QPointF p) { return fz_make_point(static_cast<float>(p.x()), static_cast<float>(p.y())); }
QPointF Q(fz_point p) { return QPointF(p.x, p.y); }

// An annotation is identified across calls by its object number; a linear scan, nullptr when the
// object is not on this page.
pdf_annot* FindAnnot(fz_context* ctx, pdf_page* page, int object) {
  for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a))
    if (pdf_to_num(ctx, pdf_annot_obj(ctx, a)) == object) return a;
  return nullptr;
}

// A callout is free text with a leader line (/CL). MuPDF draws the text box
// only, in the whole /Rect: the box is /Rect less /RD, and the leader is
// added to the drawing afterwards (in default user space), /Rect and /RD
// then grown to hold it.
bool IsCallout(fz_context* ctx, pdf_obj* obj) { return pdf_array_len(ctx, pdf_dict_gets(ctx, obj, "CL")) >= 4; }

// Before MuPDF draws a callout anew: back to the text box.
void ShrinkCalloutToBox(fz_context* ctx, pdf_annot* annot) {
  // /RD holds the distances from /Rect to the text box in the order left, top, right, bottom. PDF
  // y grows upwards, so top comes off y1 and bottom is added to y0.
  pdf_obj* obj = pdf_annot_obj(ctx, annot);
  pdf_obj* rd = pdf_dict_gets(ctx, obj, "RD");
  if (!IsCallout(ctx, obj) || pdf_array_len(ctx, rd) != 4) return;
  fz_rect r = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
  // With Rect [100 100 300 200] and RD [10 5 20 15], the box is [110 115 280 195].
  fz_rect box = fz_make_rect(r.x0 + pdf_array_get_real(ctx, rd, 0), r.y0 + pdf_array_get_real(ctx, rd, 3),
                             r.x1 - pdf_array_get_real(ctx, rd, 2), r.y1 - pdf_array_get_real(ctx, rd, 1));
  // A /RD that leaves nothing of the rectangle changes nothing.
  if (fz_is_empty_rect(box)) return;
  pdf_dict_put_rect(ctx, obj, PDF_NAME(Rect), box);
  // /RD goes so that MuPDF draws into the box alone; AddCalloutLeader writes it again after the
  // redraw.
  pdf_dict_dels(ctx, obj, "RD");
}

// Expects a callout MuPDF has just drawn into its text box, so /Rect is the box. It appends the
// leader to the drawing and grows /Rect and /BBox to hold it.
void AddCalloutLeader(fz_context* ctx, pdf_annot* annot) {
  pdf_obj* obj = pdf_annot_obj(ctx, annot);
  pdf_obj* cl = pdf_dict_gets(ctx, obj, "CL");
  pdf_obj* ap = pdf_dict_getp(ctx, obj, "AP/N");
  if (!IsCallout(ctx, obj) || !pdf_is_stream(ctx, ap)) return;
  pdf_document* doc = pdf_get_bound_document(ctx, obj);
  // Both buffers are dropped in fz_always, whether the try succeeds or not.
  fz_buffer* old = pdf_load_stream(ctx, ap);
  fz_buffer* buf = nullptr;
  fz_var(buf);
  fz_try(ctx) {
    // MuPDF's drawing clips to the box: it is kept inside q/Q.
    buf = fz_new_buffer(ctx, fz_buffer_storage(ctx, old, nullptr) + 256);
    fz_append_string(ctx, buf, "q\n");
    fz_append_buffer(ctx, buf, old);
    fz_append_string(ctx, buf, "\nQ\n");
    // Number of points in /CL; an odd trailing number is ignored.
    int n = pdf_array_len(ctx, cl) / 2;
    float color[4] = {0, 0, 0, 0};
    int cn = 0;
    const char* font = nullptr;
    float size = 0;
    // The leader takes the text colour from the default appearance string.
    pdf_annot_default_appearance(ctx, annot, &font, &size, &cn, color);
    float width = std::max(0.5f, pdf_annot_border(ctx, annot));
    fz_rect box = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
    fz_rect bbox = pdf_dict_get_rect(ctx, ap, PDF_NAME(BBox));
    // The form's box is the annotation's rectangle moved by (dx, dy).
    float dx = bbox.x0 - box.x0, dy = bbox.y0 - box.y0;
    fz_append_string(ctx, buf, "q\n");
    AppendOpacity(ctx, annot, ap, buf);
    // A one-component grey colour repeats its single value for R, G and B.
    fz_append_printf(ctx, buf, "%g w 1 J 1 j %g %g %g RG\n", width, color[0], cn == 3 ? color[1] : color[0],
                     cn == 3 ? color[2] : color[0]);
    fz_rect all = box;
    for (int i = 0; i < n; ++i) {
      float x = pdf_array_get_real(ctx, cl, 2 * i), y = pdf_array_get_real(ctx, cl, 2 * i + 1);
      // The first point starts the path (m), the rest extend it (l). Points are moved into form
      // space: with Rect x0 100 and BBox x0 0, dx is -100, so a /CL x of 80 is written as -20.
      fz_append_printf(ctx, buf, "%g %g %s\n", x + dx, y + dy, i ? "l" : "m");
      all = fz_include_point_in_rect(all, fz_make_point(x, y));
    }
    fz_append_string(ctx, buf, "S Q\n");
    // The leader's extent, grown by the line width so the stroke is not clipped, joined with the
    // box.
    all = fz_union_rect(box, fz_expand_rect(all, width));
    pdf_update_stream(ctx, doc, ap, buf, 0);
    // /BBox and /Rect get the same size, /BBox shifted into form space, so readers draw the form
    // unscaled.
    pdf_dict_put_rect(ctx, ap, PDF_NAME(BBox), fz_make_rect(all.x0 + dx, all.y0 + dy, all.x1 + dx, all.y1 + dy));
    pdf_dict_put_rect(ctx, obj, PDF_NAME(Rect), all);
    pdf_dict_puts_drop(ctx, obj, "RD", pdf_new_array(ctx, doc, 4));
    pdf_obj* rd = pdf_dict_gets(ctx, obj, "RD");
    // /RD goes back from the grown /Rect to the box so ShrinkCalloutToBox can recover it. Box [110
    // 100 300 200], a leader to (50, 250) and width 1 give all [49 99 301 251] and RD [61 51 1 1].
    pdf_array_push_real(ctx, rd, box.x0 - all.x0);
    pdf_array_push_real(ctx, rd, all.y1 - box.y1);
    pdf_array_push_real(ctx, rd, all.x1 - box.x1);
    pdf_array_push_real(ctx, rd, box.y0 - all.y0);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, buf);
    fz_drop_buffer(ctx, old);
  }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// A cloud border: bumps along each side of the rectangle or polygon,
// drawn in place of MuPDF's straight edges.
void AddCloudAppearance(fz_context* ctx, pdf_annot* annot) {
  pdf_obj* obj = pdf_annot_obj(ctx, annot);
  pdf_obj* be = pdf_dict_get(ctx, obj, PDF_NAME(BE));
  // Only a cloudy border effect (/BE /S /C) is drawn here; otherwise MuPDF's straight edges stay.
  if (!pdf_name_eq(ctx, pdf_dict_get(ctx, be, PDF_NAME(S)), PDF_NAME(C))) return;
  pdf_obj* ap = pdf_dict_getp(ctx, obj, "AP/N");
  if (!pdf_is_stream(ctx, ap)) return;
  pdf_document* doc = pdf_get_bound_document(ctx, obj);
  float width = std::max(0.5f, pdf_annot_border(ctx, annot));
  float color[4] = {0, 0, 0, 0}, fill[4] = {0, 0, 0, 0};
  int cn = 0, fn = 0;
  pdf_annot_color(ctx, annot, &cn, color);
  // A fill is read only where the annotation has an interior colour; fn stays 0 otherwise, which
  // selects a stroke without fill below.
  if (pdf_annot_has_interior_color(ctx, annot)) pdf_annot_interior_color(ctx, annot, &fn, fill);
  // Corners in default user space.
  fz_point corners[64];
  // Counts the corners; the polygon branch stops at 64, so any further vertices are ignored.
  int count = 0;
  fz_rect rect = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
  pdf_obj* vertices = pdf_dict_get(ctx, obj, PDF_NAME(Vertices));
  // At least three vertices make a polygon; otherwise the cloud runs around the rectangle.
  if (pdf_array_len(ctx, vertices) >= 6) {
    for (int i = 0; i + 1 < pdf_array_len(ctx, vertices) && count < 64; i += 2)
      corners[count++] = fz_make_point(pdf_array_get_real(ctx, vertices, i), pdf_array_get_real(ctx, vertices, i + 1));
  } else {
    // The bumps stay inside the rectangle the user drew.
    float inset = 0.9f * (6 + 2 * width) + width;
    // Each arc is at least `bump` and under twice `bump` long. With both control points lifted by
    // h = 0.6 of the arc, the curve bulges 0.75 h, at most 0.9 of `bump`. Insetting by that plus
    // the width keeps bumps and stroke inside: width 1 gives bump 8 and inset 8.2.
    fz_rect r = fz_make_rect(rect.x0 + inset, rect.y0 + inset, rect.x1 - inset, rect.y1 - inset);
    // Corners run counter-clockwise in y-up user space.
    corners[0] = fz_make_point(r.x0, r.y0);
    corners[1] = fz_make_point(r.x1, r.y0);
    corners[2] = fz_make_point(r.x1, r.y1);
    corners[3] = fz_make_point(r.x0, r.y1);
    count = 4;
  }
  fz_buffer* buf = fz_new_buffer(ctx, 1024);
  fz_try(ctx) {
    // The opacity state is selected before any drawing operator so it applies to the whole cloud.
    AppendOpacity(ctx, annot, ap, buf);
    fz_append_printf(ctx, buf, "%g w 1 j\n", width);
    // Only an RGB stroke or fill colour is written; other colours leave the stream's default.
    if (cn == 3) fz_append_printf(ctx, buf, "%g %g %g RG\n", color[0], color[1], color[2]);
    if (fn == 3) fz_append_printf(ctx, buf, "%g %g %g rg\n", fill[0], fill[1], fill[2]);
    float bump = 6 + 2 * width;
    fz_rect bounds = fz_empty_rect;
    // Each side is split into arcs of about `bump` points; each arc bulges
    // outwards (the corners run counter-clockwise in user space).
    float area = 0;
    // Shoelace sum, twice the signed area: positive for counter-clockwise corners.
    for (int i = 0; i < count; ++i) {
      fz_point a = corners[i], b = corners[(i + 1) % count];
      area += a.x * b.y - b.x * a.y;
    }
    // For counter-clockwise corners the normal (dy, -dx) points outwards; the bottom edge (0,0) to
    // (1,0) gives (0, -1). Clockwise corners flip it.
    float outward = area >= 0 ? 1 : -1;
    fz_append_printf(ctx, buf, "%g %g m\n", corners[0].x, corners[0].y);
    for (int i = 0; i < count; ++i) {
      fz_point a = corners[i], b = corners[(i + 1) % count];
      float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
      // Whole arcs per side, at least one: a side of 50 with bump 8 gives 6 arcs of about 8.33
      // each, with h = 5.
      int arcs = std::max(1, static_cast<int>(len / bump));
      // The floor on `len` keeps a zero-length side (a repeated vertex) from dividing by zero.
      float nx = dy / std::max(len, 0.001f) * outward, ny = -dx / std::max(len, 0.001f) * outward;
      for (int k = 0; k < arcs; ++k) {
        fz_point p0 = fz_make_point(a.x + dx * k / arcs, a.y + dy * k / arcs);
        fz_point p1 = fz_make_point(a.x + dx * (k + 1) / arcs, a.y + dy * (k + 1) / arcs);
        float h = len / arcs * 0.6f;
        fz_point c0 = fz_make_point(p0.x + nx * h, p0.y + ny * h);
        fz_point c1 = fz_make_point(p1.x + nx * h, p1.y + ny * h);
        fz_append_printf(ctx, buf, "%g %g %g %g %g %g c\n", c0.x, c0.y, c1.x, c1.y, p1.x, p1.y);
        // The control points are included, so the bounds hold the whole curve, which lies within
        // its control polygon.
        bounds = fz_include_point_in_rect(bounds, c0);
        bounds = fz_include_point_in_rect(bounds, c1);
        bounds = fz_include_point_in_rect(bounds, p1);
      }
    }
    // `b` closes, fills and strokes; `s` closes and strokes only.
    fz_append_string(ctx, buf, fn == 3 ? "b\n" : "s\n");
    // The form's box and the annotation's rectangle must agree, or readers
    // stretch the drawing.
    fz_rect all = fz_union_rect(rect, fz_expand_rect(bounds, width));
    // `all` keeps the original /Rect inside it, so the rectangle only ever grows.
    pdf_update_stream(ctx, doc, ap, buf, 0);
    pdf_dict_put_rect(ctx, ap, PDF_NAME(BBox), all);
    // The stream is written in user space, so the form needs no transform.
    pdf_dict_put_matrix(ctx, ap, PDF_NAME(Matrix), fz_identity);
    pdf_dict_put_rect(ctx, obj, PDF_NAME(Rect), all);
  }
  fz_always(ctx) { fz_drop_buffer(ctx, buf); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// MuPDF writes free text's Chinese font without widths, so every character
// of that run is one em wide for readers, also the blanks, digits and
// punctuation that follow Chinese text; and it writes /FontName as a
// string. In the GB1 collection CIDs 1 to 95 are the proportional ASCII
// characters: they get Helvetica's widths, as in the Latin runs.
void MendFreeTextFonts(fz_context* ctx, pdf_annot* annot) {
  // Looks only at the fonts of the normal appearance.
  pdf_obj* fonts = pdf_dict_getp(ctx, pdf_annot_obj(ctx, annot), "AP/N/Resources/Font");
  for (int i = 0; i < pdf_dict_len(ctx, fonts); ++i) {
    pdf_obj* font = pdf_dict_get_val(ctx, fonts, i);
    // Only composite (Type0) fonts carry CIDs.
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type0))) continue;
    pdf_obj* cid = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    pdf_obj* descriptor = pdf_dict_get(ctx, cid, PDF_NAME(FontDescriptor));
    pdf_obj* name = pdf_dict_get(ctx, descriptor, PDF_NAME(FontName));
    // /FontName is rewritten as a name, holding the same text.
    if (pdf_is_string(ctx, name)) pdf_dict_put_name(ctx, descriptor, PDF_NAME(FontName), pdf_to_text_string(ctx, name));
    const char* ordering = pdf_dict_get_text_string(ctx, pdf_dict_get(ctx, cid, PDF_NAME(CIDSystemInfo)), PDF_NAME(Ordering));
    // A font that already has /W is left alone, whether its widths came from its writer or from an
    // earlier pass here; non-GB1 collections are skipped too.
    if (!pdf_is_dict(ctx, cid) || pdf_dict_get(ctx, cid, PDF_NAME(W)) || strcmp(ordering, "GB1") != 0) continue;
    fz_font* latin = fz_new_base14_font(ctx, "Helvetica");
    fz_try(ctx) {
      // /W [1 [w1 ... w95]]: from CID 1 on, 95 widths for the characters 0x20 to 0x7E in order.
      pdf_obj* w = pdf_dict_put_array(ctx, cid, PDF_NAME(W), 2);
      pdf_array_push_int(ctx, w, 1);
      pdf_obj* widths = pdf_array_push_array(ctx, w, 95);
      for (int c = 0x20; c <= 0x7e; ++c)
        pdf_array_push_int(ctx, widths, std::lround(1000 * fz_advance_glyph(ctx, latin, fz_encode_character(ctx, latin, c), 0)));
      // Every other CID stays one em wide.
      pdf_dict_put_int(ctx, cid, PDF_NAME(DW), 1000);
    }
    fz_always(ctx) { fz_drop_font(ctx, latin); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  }
}

// Brings the appearance of every changed annotation of a page up to date;
// what MuPDF does not draw is added only to drawings it has just made anew.
// Updating one annotation may redraw others of the page: which ones need
// it is noted before any update.
void UpdateAppearances(fz_context* ctx, pdf_page* page) {
  int count = 0;
  fz_var(count);
  // Counts the annotations so there is one flag per annotation.
  for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) ++count;
  if (count == 0) return;
  unsigned char* redrawn = static_cast<unsigned char*>(fz_calloc(ctx, count, 1));
  fz_try(ctx) {
    int i = 0;
    for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a), ++i) {
      // Flags are taken before any pdf_update_annot, because updating one annotation can redraw
      // others.
      redrawn[i] = pdf_annot_needs_resynthesis(ctx, a) != 0;
      // The callout goes back to its text box before MuPDF draws it, so the box is drawn alone and
      // the leader can be added afterwards.
      if (redrawn[i] && pdf_annot_type(ctx, a) == PDF_ANNOT_FREE_TEXT) ShrinkCalloutToBox(ctx, a);
    }
    for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) pdf_update_annot(ctx, a);
    i = 0;
    // The `i < count` bound keeps the flag array from being read past its end if the list grew.
    for (pdf_annot* a = pdf_first_annot(ctx, page); a && i < count; a = pdf_next_annot(ctx, a), ++i) {
      if (!redrawn[i]) continue;
      int type = pdf_annot_type(ctx, a);
      if (type == PDF_ANNOT_FREE_TEXT) {
        MendFreeTextFonts(ctx, a);
        AddCalloutLeader(ctx, a);
      }
      // Circles get no cloud here, only squares and polygons.
      if (type == PDF_ANNOT_SQUARE || type == PDF_ANNOT_POLYGON) AddCloudAppearance(ctx, a);
      // Measurements carry their figure in their drawing.
      if (type == PDF_ANNOT_LINE || type == PDF_ANNOT_POLY_LINE || type == PDF_ANNOT_POLYGON) AddMeasureCaption(ctx, a);
    }
  }
  fz_always(ctx) { fz_free(ctx, redrawn); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

// Arguments and result of AddAnnotation, carried through Edit's void pointer. `pathLengths` gives
// the number of points of each of `pathCount` paths in `points`.
struct AddInput {
  const AnnotationDraft* draft;
  const char* contents;
  const char* author;
  const fz_point* points;        // all paths one after the other
  const int* pathLengths;
  int pathCount;
  const fz_quad* quads;
  int quadCount;
  // Called last, after everything else is set and before the appearances are drawn.
  void (*customize)(fz_context*, pdf_annot*, void*);
  void* customizeData;
  // Out: the new annotation's object number.
  int object;
};

void AddAnnotation(fz_context* ctx, pdf_document* doc, pdf_page* page, void* data) {
  auto* in = static_cast<AddInput*>(data);
  const AnnotationDraft& draft = *in->draft;
  int type = draft.type;
  // The annotation reference is dropped in fz_always; the page keeps the annotation.
  pdf_annot* annot = pdf_create_annot(ctx, page, static_cast<enum pdf_annot_type>(type));
  fz_try(ctx) {
    float rgb[3];
    ToRgb(draft.style.color, rgb);
    // Author and contents are set only when not empty.
    if (pdf_annot_has_author(ctx, annot) && in->author[0]) pdf_set_annot_author(ctx, annot, in->author);
    if (in->contents[0]) pdf_set_annot_contents(ctx, annot, in->contents);
    if (HasRectProperty(type)) {
      fz_rect r = fz_make_rect(draft.rect.left(), draft.rect.top(), draft.rect.right(), draft.rect.bottom());
      pdf_set_annot_rect(ctx, annot, r);
      if (pdf_dict_get_int(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(F)) & PDF_ANNOT_IS_NO_ROTATE) {
        // An icon that stays upright is drawn from its rectangle's unturned
        // top-left corner, which on a turned page is another corner on
        // screen: move the rectangle so that the icon shows where asked.
        fz_rect drawn = pdf_bound_annot(ctx, annot);
        // Shift by the difference between the asked and the drawn corner: rect x0 100, y0 200
        // drawn at 80, 180 moves by (+20, +20).
        pdf_set_annot_rect(ctx, annot, fz_translate_rect(r, r.x0 - drawn.x0, r.y0 - drawn.y0));
      }
    }
    // A line uses the first two points of the first path; only its end gets the draft's line
    // ending.
    if (type == PDF_ANNOT_LINE && in->pathCount > 0 && in->pathLengths[0] >= 2) {
      pdf_set_annot_line(ctx, annot, in->points[0], in->points[1]);
      pdf_set_annot_line_ending_styles(ctx, annot, PDF_ANNOT_LE_NONE, static_cast<pdf_line_ending>(draft.lineEnd));
    } else if ((type == PDF_ANNOT_POLYGON || type == PDF_ANNOT_POLY_LINE) && in->pathCount > 0) {
      // Polygons and polylines use the first path only; ink uses all of them.
      pdf_set_annot_vertices(ctx, annot, in->pathLengths[0], in->points);
    } else if (type == PDF_ANNOT_INK) {
      pdf_set_annot_ink_list(ctx, annot, in->pathCount, in->pathLengths, in->points);
    } else if (IsMarkup(type)) {
      pdf_set_annot_quad_points(ctx, annot, in->quadCount, in->quads);
    }
    if (type == PDF_ANNOT_FREE_TEXT) {
      // Text colour and size live in the default appearance string, which always names Helv.
      pdf_set_annot_default_appearance(ctx, annot, "Helv", draft.style.fontSize, 3, rgb);
      // Chinese text is laid out with the CJK font MuPDF references for it.
      pdf_set_annot_language(ctx, annot, FZ_LANG_zh_Hans);
      // A typewriter has no border.
      pdf_set_annot_border(ctx, annot, draft.freeText == FreeTextKind::Typewriter ? 0 : draft.style.width);
      if (draft.freeText != FreeTextKind::Typewriter && draft.style.fill.isValid()) {
        float fill[3];
        ToRgb(draft.style.fill, fill);
        pdf_set_annot_color(ctx, annot, 3, fill);  // the box's background
      }
      if (draft.freeText == FreeTextKind::Callout) {
        pdf_obj* obj = pdf_annot_obj(ctx, annot);
        // The intent /IT marks the free text as a callout.
        pdf_dict_puts_drop(ctx, obj, "IT", pdf_new_name(ctx, "FreeTextCallout"));
        // In default user space: the page's transform undone.
        fz_matrix page_ctm;
        // The tip and end are in page space; the inverse page transform brings them back to
        // default user space, where /CL lives.
        pdf_page_transform(ctx, page, nullptr, &page_ctm);
        fz_matrix inv = fz_invert_matrix(page_ctm);
        fz_point tip = fz_transform_point(P(draft.calloutTip), inv);
        QRectF r = draft.rect;
        // The leader ends at the point of the box nearest the tip: box [100,100]-[200,150] and tip
        // (50,120) give (100,120). A tip inside the box ends where it starts.
        QPointF near(std::clamp(draft.calloutTip.x(), r.left(), r.right()),
                     std::clamp(draft.calloutTip.y(), r.top(), r.bottom()));
        fz_point end = fz_transform_point(P(near), inv);
        // /CL holds four numbers, tip then end; the leader is drawn from the tip.
        pdf_dict_puts_drop(ctx, obj, "CL", pdf_new_array(ctx, doc, 4));
        pdf_obj* arr = pdf_dict_gets(ctx, obj, "CL");
        pdf_array_push_real(ctx, arr, tip.x);
        pdf_array_push_real(ctx, arr, tip.y);
        pdf_array_push_real(ctx, arr, end.x);
        pdf_array_push_real(ctx, arr, end.y);
      }
    } else {
      // Stroke colour is set for notes, markup and bordered types.
      if (type == PDF_ANNOT_TEXT || IsMarkup(type) || HasBorder(type)) pdf_set_annot_color(ctx, annot, 3, rgb);
      if (HasBorder(type)) pdf_set_annot_border(ctx, annot, draft.style.width);
      if (HasFill(type) && draft.style.fill.isValid()) {
        float fill[3];
        ToRgb(draft.style.fill, fill);
        pdf_set_annot_interior_color(ctx, annot, 3, fill);
      }
    }
    // Opacity is written only when below 1.
    if (draft.style.opacity < 1) pdf_set_annot_opacity(ctx, annot, draft.style.opacity);
    if (draft.cloudy) {
      // Cloudy border with intensity 1; AddCloudAppearance draws it once the appearance has been
      // made.
      pdf_obj* be = pdf_dict_put_dict(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(BE), 2);
      pdf_dict_put(ctx, be, PDF_NAME(S), PDF_NAME(C));
      pdf_dict_put_int(ctx, be, PDF_NAME(I), 1);
    }
    if (type == PDF_ANNOT_TEXT) {
      // The pop-up that shows the note's text beside it.
      fz_rect r = fz_make_rect(draft.rect.right() + 4, draft.rect.top(), draft.rect.right() + 184, draft.rect.top() + 120);
      pdf_set_annot_popup(ctx, annot, r);
    }
    if (in->customize) in->customize(ctx, annot, in->customizeData);
    // Read before the reference is dropped.
    in->object = pdf_to_num(ctx, pdf_annot_obj(ctx, annot));
  }
  fz_always(ctx) { pdf_drop_annot(ctx, annot); }
  fz_catch(ctx) { fz_rethrow(ctx); }
}

struct TransformInput {
  int object;
  fz_rect to;
  bool found;
};

// Maps p linearly from rectangle `from` to rectangle `to`: from [0 0 10 10] to [100 100 120 110]
// takes (5,5) to (110,105). An axis of `from` no wider than 0.01 keeps scale 1, so along it the
// point is only moved.
fz_point MapPoint(fz_point p, fz_rect from, fz_rect to) {
  float sx = (from.x1 - from.x0) > 0.01f ? (to.x1 - to.x0) / (from.x1 - from.x0) : 1;
  float sy = (from.y1 - from.y0) > 0.01f ? (to.y1 - to.y0) / (from.y1 - from.y0) : 1;
  return fz_make_point(to.x0 + (p.x - from.x0) * sx, to.y0 + (p.y - from.y0) * sy);
}

void TransformAnnotation(fz_context* ctx, pdf_document*, pdf_page* page, void* data) {
  auto* in = static_cast<TransformInput*>(data);
  pdf_annot* annot = FindAnnot(ctx, page, in->object);
  if (!annot) return;
  in->found = true;
  int type = pdf_annot_type(ctx, annot);
  // The current drawn bounds, in page space, are the source rectangle of the mapping.
  fz_rect from = pdf_bound_annot(ctx, annot);
  fz_rect to = in->to;
  if (type == PDF_ANNOT_TEXT) {
    // A note keeps its icon's size.
    to.x1 = to.x0 + (from.x1 - from.x0);
    to.y1 = to.y0 + (from.y1 - from.y0);
  }
  if (HasRectProperty(type)) {
    fz_rect r = pdf_annot_rect(ctx, annot);
    fz_point a = MapPoint(fz_make_point(r.x0, r.y0), from, to), b = MapPoint(fz_make_point(r.x1, r.y1), from, to);
    // Corners are put back into min/max order.
    pdf_set_annot_rect(ctx, annot, fz_make_rect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)));
  }
  if (type == PDF_ANNOT_LINE) {
    fz_point a, b;
    pdf_annot_line(ctx, annot, &a, &b);
    pdf_set_annot_line(ctx, annot, MapPoint(a, from, to), MapPoint(b, from, to));
  }
  if (type == PDF_ANNOT_POLYGON || type == PDF_ANNOT_POLY_LINE) {
    int n = pdf_annot_vertex_count(ctx, annot);
    for (int i = 0; i < n; ++i) pdf_set_annot_vertex(ctx, annot, i, MapPoint(pdf_annot_vertex(ctx, annot, i), from, to));
  }
  if (type == PDF_ANNOT_INK) {
    int strokes = pdf_annot_ink_list_count(ctx, annot);
    int total = 0;
    fz_var(total);
    for (int i = 0; i < strokes; ++i) total += pdf_annot_ink_list_stroke_count(ctx, annot, i);
    // Ink is rewritten only with 1 to 4096 strokes and at most 2^20 points; larger ink keeps its
    // points.
    if (strokes > 0 && strokes <= 4096 && total <= 1 << 20) {
      int* counts = static_cast<int*>(fz_malloc(ctx, sizeof(int) * strokes));
      fz_point* points = nullptr;
      fz_var(points);
      fz_try(ctx) {
        // At least one slot, so strokes without points still get a valid allocation.
        points = static_cast<fz_point*>(fz_malloc(ctx, sizeof(fz_point) * std::max(1, total)));
        int k = 0;
        for (int i = 0; i < strokes; ++i) {
          counts[i] = pdf_annot_ink_list_stroke_count(ctx, annot, i);
          for (int j = 0; j < counts[i]; ++j) points[k++] = MapPoint(pdf_annot_ink_list_stroke_vertex(ctx, annot, i, j), from, to);
        }
        pdf_set_annot_ink_list(ctx, annot, strokes, counts, points);
      }
      fz_always(ctx) {
        fz_free(ctx, counts);
        fz_free(ctx, points);
      }
      fz_catch(ctx) { fz_rethrow(ctx); }
    }
  }
  if (IsMarkup(type)) {
    int n = pdf_annot_quad_point_count(ctx, annot);
    // Quads are remapped only when there are 1 to 65536 of them.
    if (n > 0 && n <= 65536) {
      fz_quad* quads = static_cast<fz_quad*>(fz_malloc(ctx, sizeof(fz_quad) * n));
      fz_try(ctx) {
        for (int i = 0; i < n; ++i) {
          fz_quad q = pdf_annot_quad_point(ctx, annot, i);
          // The quad is zeroed, then each of its corners is mapped.
          quads[i] = fz_make_quad(0, 0, 0, 0, 0, 0, 0, 0);
          quads[i].ul = MapPoint(q.ul, from, to);
          quads[i].ur = MapPoint(q.ur, from, to);
          quads[i].ll = MapPoint(q.ll, from, to);
          quads[i].lr = MapPoint(q.lr, from, to);
        }
        pdf_set_annot_quad_points(ctx, annot, n, quads);
      }
      fz_always(ctx) { fz_free(ctx, quads); }
      fz_catch(ctx) { fz_rethrow(ctx); }
    }
  }
  if (type == PDF_ANNOT_FREE_TEXT) {
    // The callout's leader moves with the box (in default user space).
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    // Each /CL point goes to page space, is mapped with the box, then returns to default user
    // space.
    pdf_obj* cl = pdf_dict_gets(ctx, obj, "CL");
    if (pdf_array_len(ctx, cl) >= 4) {
      fz_matrix page_ctm;
      pdf_page_transform(ctx, page, nullptr, &page_ctm);
      fz_matrix inv = fz_invert_matrix(page_ctm);
      for (int i = 0; i + 1 < pdf_array_len(ctx, cl); i += 2) {
        fz_point p = fz_transform_point(fz_make_point(pdf_array_get_real(ctx, cl, i), pdf_array_get_real(ctx, cl, i + 1)), page_ctm);
        p = fz_transform_point(MapPoint(p, from, to), inv);
        pdf_array_put_drop(ctx, cl, i, pdf_new_real(ctx, p.x));
        pdf_array_put_drop(ctx, cl, i + 1, pdf_new_real(ctx, p.y));
      }
    }
    // /CL is changed in the dictionary directly, so the free text is marked for redrawing
    // explicitly.
    pdf_dirty_annot(ctx, annot);
  }
}

// `fields` is a mask of kStyle bits saying which parts of `style` apply. An empty `box` keeps the
// free text's rectangle.
struct RestyleInput {
  int object;
  const AnnotationStyle* style;
  int fields;
  fz_rect box;
  bool found;
};

void RestyleAnnotation(fz_context* ctx, pdf_document*, pdf_page* page, void* data) {
  auto* in = static_cast<RestyleInput*>(data);
  pdf_annot* annot = FindAnnot(ctx, page, in->object);
  if (!annot) return;
  in->found = true;
  int type = pdf_annot_type(ctx, annot);
  const AnnotationStyle& s = *in->style;
  // Free text keeps its colour and size in the default appearance string. That string is read, the
  // chosen fields are overridden, and it is written back with its font name.
  if (type == PDF_ANNOT_FREE_TEXT) {
    const char* font = nullptr;
    float size = 12;
    float color[4] = {0, 0, 0, 0};
    int n = 0;
    pdf_annot_default_appearance(ctx, annot, &font, &size, &n, color);
    char fontName[32] = "Helv";
    // The name is cut to 31 characters if longer; without one, Helv is used.
    if (font && font[0]) fz_strlcpy(fontName, font, sizeof fontName);
    if (in->fields & kStyleColor) {
      ToRgb(s.color, color);
      n = 3;
    }
    if (in->fields & kStyleFontSize) size = s.fontSize;
    pdf_set_annot_default_appearance(ctx, annot, fontName, size, n, color);
    if (!fz_is_empty_rect(in->box)) {
      // A new text box (a larger font's); a callout's leader is added again around it.
      pdf_dict_dels(ctx, pdf_annot_obj(ctx, annot), "RD");
      // /RD was removed first, so /Rect is the plain box; the next redraw adds the leader again
      // around it.
      pdf_set_annot_rect(ctx, annot, in->box);
    }
    if (in->fields & kStyleFill) {
      float fill[3];
      ToRgb(s.fill, fill);
      // An invalid fill is written with 0 components, which removes the background.
      pdf_set_annot_color(ctx, annot, s.fill.isValid() ? 3 : 0, fill);
    }
  } else {
    if (in->fields & kStyleColor) {
      float rgb[3];
      ToRgb(s.color, rgb);
      pdf_set_annot_color(ctx, annot, 3, rgb);
    }
    // Interior colour is changed only where the annotation already has one.
    if ((in->fields & kStyleFill) && pdf_annot_has_interior_color(ctx, annot)) {
      float fill[3];
      ToRgb(s.fill, fill);
      pdf_set_annot_interior_color(ctx, annot, s.fill.isValid() ? 3 : 0, fill);
    }
  }
  // A border width is applied only to the bordered types.
  if ((in->fields & kStyleWidth) && HasBorder(type)) pdf_set_annot_border(ctx, annot, s.width);
  if (in->fields & kStyleOpacity) pdf_set_annot_opacity(ctx, annot, s.opacity);
}

struct ContentsInput {
  int object;
  const char* text;
  fz_rect box;
  bool found;
};

void SetAnnotationContents(fz_context* ctx, pdf_document*, pdf_page* page, void* data) {
  auto* in = static_cast<ContentsInput*>(data);
  pdf_annot* annot = FindAnnot(ctx, page, in->object);
  if (!annot) return;
  in->found = true;
  // Contents are set for any type; only free text takes a new box.
  pdf_set_annot_contents(ctx, annot, in->text);
  if (pdf_annot_type(ctx, annot) == PDF_ANNOT_FREE_TEXT && !fz_is_empty_rect(in->box)) {
    // The callout's leader is added again around the new box.
    pdf_dict_dels(ctx, pdf_annot_obj(ctx, annot), "RD");
    pdf_set_annot_rect(ctx, annot, in->box);
  }
}

struct RemoveInput {
  const int* objects;
  size_t count;
  bool found;
};

// A missing object is skipped; `found` records whether any object was deleted.
void RemoveAnnotation(fz_context* ctx, pdf_document*, pdf_page* page, void* data) {
  auto* in = static_cast<RemoveInput*>(data);
  for (size_t i = 0; i < in->count; ++i) {
    pdf_annot* annot = FindAnnot(ctx, page, in->objects[i]);
    if (!annot) continue;
    in->found = true;
    pdf_delete_annot(ctx, page, annot);
  }
}

// The points of an annotation's shape, read by MuPDF calls alone into
// MuPDF's memory (ReadShape runs inside fz_try): `paths` paths one after
// the other in `points`, `lengths` points each (text markup: one path of
// four points a quad); a callout's text box in `box`.
struct ShapePoints {
  // All paths' points one after another.
  MupdfMemoryHold<fz_point> points;
  MupdfMemoryHold<int> lengths;
  int paths = 0;
  bool hasBox = false;
  fz_rect box = fz_empty_rect;
};

// Room for a shape of one path of n points.
fz_point* OnePath(fz_context* ctx, ShapePoints& shape, int n) {
  // One path whose length is n; the previous arrays are replaced.
  shape.lengths.Reset(ctx, fz_malloc_array(ctx, 1, int));
  shape.lengths.Get()[0] = n;
  shape.paths = 1;
  shape.points.Reset(ctx, fz_malloc_array(ctx, n, fz_point));
  return shape.points.Get();
}

void ReadShape(fz_context* ctx, pdf_annot* annot, int type, ShapePoints& shape) {
  if (type == PDF_ANNOT_LINE) {
    fz_point* line = OnePath(ctx, shape, 2);
    pdf_annot_line(ctx, annot, &line[0], &line[1]);
  } else if (type == PDF_ANNOT_POLYGON || type == PDF_ANNOT_POLY_LINE) {
    // At most 100000 vertices are read.
    int n = std::min(pdf_annot_vertex_count(ctx, annot), 100000);
    fz_point* path = OnePath(ctx, shape, std::max(0, n));
    for (int i = 0; i < n; ++i) path[i] = pdf_annot_vertex(ctx, annot, i);
  } else if (type == PDF_ANNOT_INK) {
    // Picking needs no more than a bounded number of points.
    int strokes = std::min(pdf_annot_ink_list_count(ctx, annot), 10000);
    // At most 10000 strokes are read.
    shape.lengths.Reset(ctx, fz_malloc_array(ctx, std::max(0, strokes), int));
    int* lengths = shape.lengths.Get();
    // A budget of 200000 points across all strokes. A stroke past it is cut short and the rest are
    // dropped: strokes of 150000 and 100000 points become 150000 and 50000.
    int budget = 200000, total = 0, paths = 0;
    for (int i = 0; i < strokes && budget > 0; ++i, ++paths) {
      // A negative count reads as 0.
      lengths[i] = std::max(0, std::min(pdf_annot_ink_list_stroke_count(ctx, annot, i), budget));
      budget -= lengths[i];
      total += lengths[i];
    }
    shape.points.Reset(ctx, fz_malloc_array(ctx, total, fz_point));
    fz_point* points = shape.points.Get();
    for (int i = 0, k = 0; i < paths; ++i)
      for (int j = 0; j < lengths[i]; ++j) points[k++] = pdf_annot_ink_list_stroke_vertex(ctx, annot, i, j);
    shape.paths = paths;
  } else if (type == PDF_ANNOT_FREE_TEXT && IsCallout(ctx, pdf_annot_obj(ctx, annot))) {
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    fz_matrix page_ctm;
    // The leader points are returned in page space, like the other shapes.
    pdf_page_transform(ctx, pdf_annot_page(ctx, annot), nullptr, &page_ctm);
    pdf_obj* cl = pdf_dict_gets(ctx, obj, "CL");
    // At most six leader points are read.
    int n = std::min(pdf_array_len(ctx, cl) / 2, 6);
    fz_point* leader = OnePath(ctx, shape, n);
    for (int i = 0; i < n; ++i)
      leader[i] = fz_transform_point(
          fz_make_point(pdf_array_get_real(ctx, cl, 2 * i), pdf_array_get_real(ctx, cl, 2 * i + 1)), page_ctm);
    pdf_obj* rd = pdf_dict_gets(ctx, obj, "RD");
    fz_rect r = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
    // The text box is /Rect less /RD, as in ShrinkCalloutToBox, then taken to page space.
    if (pdf_array_len(ctx, rd) == 4)
      r = fz_make_rect(r.x0 + pdf_array_get_real(ctx, rd, 0), r.y0 + pdf_array_get_real(ctx, rd, 3),
                       r.x1 - pdf_array_get_real(ctx, rd, 2), r.y1 - pdf_array_get_real(ctx, rd, 1));
    shape.box = fz_transform_rect(r, page_ctm);
    shape.hasBox = true;
  } else if (IsMarkup(type)) {
    int n = std::min(pdf_annot_quad_point_count(ctx, annot), 100000);
    // Four corners per quad, in order around it (ul, ur, lr, ll), so each four make a polygon.
    fz_point* corners = OnePath(ctx, shape, 4 * std::max(0, n));
    for (int i = 0; i < n; ++i) {
      fz_quad q = pdf_annot_quad_point(ctx, annot, i);
      corners[4 * i] = q.ul;
      corners[4 * i + 1] = q.ur;
      corners[4 * i + 2] = q.lr;
      corners[4 * i + 3] = q.ll;
    }
  }
}

// One annotation as the view needs it; false when it cannot be read.
bool ReadAnnotation(fz_context* ctx, pdf_annot* annot, AnnotationData& out) {
  bool ok = true;
  int type = -1;
  fz_rect bounds = fz_empty_rect;
  float color[4] = {0, 0, 0, 0}, fill[4] = {0, 0, 0, 0}, width = 1, opacity = 1, size = 0;
  int cn = 0, fn = 0;
  const char* text = nullptr;
  // Values set inside fz_try and read after it are marked with fz_var.
  fz_var(type);
  fz_var(width);
  fz_var(opacity);
  fz_var(text);
  fz_var(size);
  fz_var(ok);
  fz_try(ctx) {
    type = pdf_annot_type(ctx, annot);
    bounds = pdf_bound_annot(ctx, annot);
    // For free text, the text colour comes from the default appearance and /C is the background
    // fill.
    if (type == PDF_ANNOT_FREE_TEXT) {
      const char* font = nullptr;
      pdf_annot_default_appearance(ctx, annot, &font, &size, &cn, color);
      pdf_annot_color(ctx, annot, &fn, fill);
    } else {
      pdf_annot_color(ctx, annot, &cn, color);
      if (pdf_annot_has_interior_color(ctx, annot)) pdf_annot_interior_color(ctx, annot, &fn, fill);
    }
    width = pdf_annot_border(ctx, annot);
    opacity = pdf_annot_opacity(ctx, annot);
    text = pdf_annot_contents(ctx, annot);
  }
  // Any MuPDF error means the annotation is not listed.
  fz_catch(ctx) { ok = false; }
  if (!ok || fz_is_empty_rect(bounds) || !std::isfinite(bounds.x0) || !std::isfinite(bounds.y1)) return false;
  out.type = type;
  out.rect = QRectF(QPointF(bounds.x0, bounds.y0), QPointF(bounds.x1, bounds.y1));
  out.style.color = FromComponents(cn, color);
  out.style.fill = FromComponents(fn, fill);
  out.style.width = width;
  out.style.opacity = opacity;
  out.style.fontSize = size;
  // Free text can take a background even though HasFill leaves it out.
  out.hasFill = type == PDF_ANNOT_FREE_TEXT || HasFill(type);
  out.hasFontSize = type == PDF_ANNOT_FREE_TEXT;
  out.contents = QString::fromUtf8(text ? text : "");
  // Geometry for picking and for the selection frame.
  ShapePoints shape;
  // A shape that cannot be read leaves no geometry, but the annotation is still listed.
  fz_try(ctx) { ReadShape(ctx, annot, type, shape); }
  fz_catch(ctx) {
    shape.paths = 0;
    shape.hasBox = false;
  }
  const fz_point* points = shape.points.Get();
  if (IsMarkup(type)) {
    // Markup comes as one path; every four points make one quad.
    for (int i = 0; shape.paths == 1 && i + 3 < shape.lengths.Get()[0]; i += 4)
      out.quads.push_back(QPolygonF({Q(points[i]), Q(points[i + 1]), Q(points[i + 2]), Q(points[i + 3])}));
  } else {
    for (int i = 0, k = 0; i < shape.paths; ++i) {
      std::vector<QPointF> path;
      for (int j = 0; j < shape.lengths.Get()[i]; ++j) path.push_back(Q(points[k++]));
      // A polygon's path is closed by repeating its first point.
      if (type == PDF_ANNOT_POLYGON && !path.empty()) path.push_back(path.front());
      out.paths.push_back(std::move(path));
    }
  }
  if (shape.hasBox) out.box = QRectF(QPointF(shape.box.x0, shape.box.y0), QPointF(shape.box.x1, shape.box.y1));
  return true;
}

}  // namespace

// Adds an ExtGState named Opacity, setting stroke (CA) and fill (ca) alpha, to the form's
// resources and selects it in `buf`. Nothing is added at full opacity; `!(opacity < 1)` also
// treats a NaN that way.
void AppendOpacity(fz_context* ctx, pdf_annot* annot, pdf_obj* ap, fz_buffer* buf) {
  float opacity = pdf_annot_opacity(ctx, annot);
  if (!(opacity < 1)) return;
  pdf_obj* resources = pdf_dict_get(ctx, ap, PDF_NAME(Resources));
  // Missing /Resources and /ExtGState dictionaries are created.
  if (!pdf_is_dict(ctx, resources)) resources = pdf_dict_put_dict(ctx, ap, PDF_NAME(Resources), 2);
  pdf_obj* states = pdf_dict_get(ctx, resources, PDF_NAME(ExtGState));
  if (!pdf_is_dict(ctx, states)) states = pdf_dict_put_dict(ctx, resources, PDF_NAME(ExtGState), 1);
  // Replaces any existing Opacity entry.
  pdf_obj* state = pdf_dict_puts_dict(ctx, states, "Opacity", 3);
  pdf_dict_put(ctx, state, PDF_NAME(Type), PDF_NAME(ExtGState));
  pdf_dict_put_real(ctx, state, PDF_NAME(CA), opacity);
  pdf_dict_put_real(ctx, state, PDF_NAME(ca), opacity);
  fz_append_string(ctx, buf, "/Opacity gs\n");
}

bool AnnotationStore::Editable(PdfDocument& document) {
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(document.Lock());
  int ok = 0;
  // Checks under the document lock; a MuPDF error counts as not editable.
  fz_try(ctx) { ok = fz_has_permission(ctx, &document.Pdf()->super, FZ_PERMISSION_ANNOTATE); }
  fz_catch(ctx) { ok = 0; }
  return ok != 0;
}

// Runs `fn` on the page under the document lock as one journal operation named `name`, then
// redraws the changed appearances. When `object` is non-zero and not on the page, it returns false
// with an empty error and records nothing.
bool AnnotationStore::Edit(PdfDocument& document, int pageNumber, const char* name, AnnotationEditFn fn, void* data,
                           std::string& error, int object) {
  // Out-of-range page numbers fail before the lock is taken.
  if (pageNumber < 0 || pageNumber >= document.PageCount()) {
    error = "no such page";
    return false;
  }
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(document.Lock());
  pdf_document* doc = document.Pdf();
  pdf_page* page = nullptr;
  bool begun = false, failed = false, missing = false;
  fz_var(page);
  fz_var(begun);
  fz_var(missing);
  fz_try(ctx) {
    // The journal is switched on with the first edit, so every edit after it can be undone.
    if (!doc->journal) pdf_enable_journal(ctx, doc);
    page = pdf_load_page(ctx, doc, pageNumber);
    // No undo step for a change of nothing.
    missing = object != 0 && !FindAnnot(ctx, page, object);
    // Add passes object 0, which skips the lookup.
    if (!missing) {
      // A page whose object the file lacks loads empty, with nowhere to put
      // annotations; MuPDF would fail making one and fail again cleaning up.
      if (!pdf_is_dict(ctx, page->obj)) fz_throw(ctx, FZ_ERROR_GENERIC, "the page's object is missing or damaged");
      // Everything `fn` and the appearance update change falls into this one undo step.
      pdf_begin_operation(ctx, doc, name);
      begun = true;
      fn(ctx, doc, page, data);
      UpdateAppearances(ctx, page);
    }
  }
  fz_always(ctx) {
    // The page is released and the operation closed even on failure, before the undo below.
    fz_drop_page(ctx, page ? &page->super : nullptr);
    if (begun) pdf_end_operation(ctx, doc);
  }
  fz_catch(ctx) { failed = true; }
  if (failed) {
    error = fz_caught_message(ctx);
    // A half-made change is taken back.
    if (begun) {
      // The failed step is undone; a failure while undoing is ignored.
      fz_try(ctx) { pdf_undo(ctx, doc); }
      fz_catch(ctx) {}
    }
  }
  if (missing) {
    // The missing case returns false with no message.
    error.clear();
    return false;
  }
  // Reached after success and after failure, but not for a missing object.
  document.DropPageList(pageNumber);
  return !failed;
}

// Returns the new object number, or 0 with `error` set. `in` points into the local strings and
// vectors, which outlive the Edit call.
int AnnotationStore::Add(PdfDocument& document, int page, const AnnotationDraft& draft, std::string& error,
                         void (*customize)(fz_context*, pdf_annot*, void*), void* data) {
  std::string contents = draft.contents.toStdString(), author = draft.author.toStdString();
  std::vector<fz_point> points;
  std::vector<int> lengths;
  for (const auto& path : draft.paths) {
    // Empty paths are left out, so pathLengths never holds 0.
    if (path.empty()) continue;
    lengths.push_back(static_cast<int>(path.size()));
    for (const QPointF& p : path) points.push_back(P(p));
  }
  std::vector<fz_quad> quads;
  for (const QPolygonF& q : draft.quads) {
    // Only four-point polygons become quads.
    if (q.size() != 4) continue;
    fz_quad quad;
    quad.ul = P(q[0]);
    quad.ur = P(q[1]);
    quad.lr = P(q[2]);
    // Polygon order ul, ur, lr, ll is the order ReadShape gives, so quads from List can be added
    // again as they are.
    quad.ll = P(q[3]);
    quads.push_back(quad);
  }
  AddInput in{&draft,          contents.c_str(), author.c_str(), points.data(), lengths.data(),
              int(lengths.size()), quads.data(), int(quads.size()), customize,     data, 0};
  const char* name = "annotation";
  if (!Edit(document, page, name, &AddAnnotation, &in, error)) return 0;
  return in.object;
}

std::vector<AnnotationData> AnnotationStore::List(PdfDocument& document, int pageNumber) {
  std::vector<AnnotationData> out;
  if (pageNumber < 0 || pageNumber >= document.PageCount()) return out;
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(document.Lock());
  PdfPageHold page;
  pdf_annot* annot = nullptr;
  fz_var(annot);
  fz_try(ctx) {
    page.Reset(ctx, pdf_load_page(ctx, document.Pdf(), pageNumber));
    annot = pdf_first_annot(ctx, page.Get());
  }
  fz_catch(ctx) { annot = nullptr; }
  // A page that fails to load gives an empty list.
  for (; annot; annot = pdf_next_annot(ctx, annot)) {
    int type = PDF_ANNOT_UNKNOWN;
    fz_var(type);
    fz_try(ctx) { type = pdf_annot_type(ctx, annot); }
    fz_catch(ctx) { type = PDF_ANNOT_UNKNOWN; }
    // Links, pop-ups, form widgets and unreadable types are never listed.
    if (type == PDF_ANNOT_LINK || type == PDF_ANNOT_POPUP || type == PDF_ANNOT_WIDGET || type == PDF_ANNOT_UNKNOWN)
      continue;
    AnnotationData data;
    // The object number is what the other calls take to name this annotation.
    data.object = pdf_to_num(ctx, pdf_annot_obj(ctx, annot));
    if (ReadAnnotation(ctx, annot, data)) out.push_back(std::move(data));
  }
  return out;
}

bool AnnotationStore::Transform(PdfDocument& document, int page, int object, const QRectF& to, std::string& error) {
  TransformInput in{object, fz_make_rect(to.left(), to.top(), to.right(), to.bottom()), false};
  if (!Edit(document, page, "move", &TransformAnnotation, &in, error, object)) return false;
  return in.found;
}

bool AnnotationStore::Restyle(PdfDocument& document, int page, int object, const AnnotationStyle& style, int fields,
                              std::string& error, const QRectF& box) {
  // An empty box becomes fz_empty_rect, which RestyleAnnotation reads as keeping the rectangle.
  fz_rect r = box.isEmpty() ? fz_empty_rect : fz_make_rect(box.left(), box.top(), box.right(), box.bottom());
  RestyleInput in{object, &style, fields, r, false};
  if (!Edit(document, page, "style", &RestyleAnnotation, &in, error, object)) return false;
  return in.found;
}

bool AnnotationStore::SetContents(PdfDocument& document, int page, int object, const QString& text, const QRectF& box,
                                  std::string& error) {
  std::string utf8 = text.toStdString();
  fz_rect r = box.isEmpty() ? fz_empty_rect : fz_make_rect(box.left(), box.top(), box.right(), box.bottom());
  ContentsInput in{object, utf8.c_str(), r, false};
  if (!Edit(document, page, "text", &SetAnnotationContents, &in, error, object)) return false;
  return in.found;
}

bool AnnotationStore::Remove(PdfDocument& document, int page, const std::vector<int>& objects, std::string& error) {
  if (objects.empty()) return false;
  RemoveInput in{objects.data(), objects.size(), false};
  // The result tells whether any of the objects was removed.
  if (!Edit(document, page, "delete", &RemoveAnnotation, &in, error, objects.front())) return false;
  return in.found;
}

bool AnnotationStore::CanStep(PdfDocument& document, bool redo) {
  fz_context* ctx = MupdfContext::Instance().Base();
  std::lock_guard<std::mutex> guard(document.Lock());
  pdf_document* doc = document.Pdf();
  // Without a journal no edit has been recorded, so there is nothing to step.
  if (!doc->journal) return false;
  int can = 0;
  fz_var(can);
  fz_try(ctx) { can = redo ? pdf_can_redo(ctx, doc) : pdf_can_undo(ctx, doc); }
  fz_catch(ctx) { can = 0; }
  return can != 0;
}

bool AnnotationStore::Step(PdfDocument& document, bool redo, std::string& error) {
  // CanStep takes the document lock itself. It must run before the guard below, since std::mutex
  // cannot be locked twice by one thread.
  if (!CanStep(document, redo)) return false;
  fz_context* ctx = MupdfContext::Instance().Base();
  bool ok = true;
  {
    std::lock_guard<std::mutex> guard(document.Lock());
    pdf_document* doc = document.Pdf();
    fz_try(ctx) {
      if (redo) pdf_redo(ctx, doc);
      else pdf_undo(ctx, doc);
    }
    fz_catch(ctx) { ok = false; }
    if (!ok) error = fz_caught_message(ctx);
  }
  // Caches are trimmed after the lock is released.
  document.TrimCaches();
  return ok;
}

bool AnnotationStore::CanUndo(PdfDocument& document) { return CanStep(document, false); }
bool AnnotationStore::CanRedo(PdfDocument& document) { return CanStep(document, true); }
bool AnnotationStore::Undo(PdfDocument& document, std::string& error) { return Step(document, false, error); }
bool AnnotationStore::Redo(PdfDocument& document, std::string& error) { return Step(document, true, error); }

// Copies the annotations of page `page` of `from` onto the last page of `to`, replacing that
// page's /Annots. Links, pop-ups and widgets are left out. Objects reached through `map` are
// copied only once across calls that share it.
void CopyPageAnnotations(fz_context* ctx, pdf_graft_map* map, pdf_document* from, int page, pdf_document* to) {
  pdf_obj* source = pdf_lookup_page_obj(ctx, from, page);
  pdf_obj* annots = pdf_dict_get(ctx, source, PDF_NAME(Annots));
  int n = pdf_array_len(ctx, annots);
  if (n <= 0) return;
  pdf_obj* target = pdf_lookup_page_obj(ctx, to, pdf_count_pages(ctx, to) - 1);
  // A new /Annots array replaces any existing one on the target page.
  pdf_obj* out = pdf_dict_put_array(ctx, target, PDF_NAME(Annots), n);
  for (int i = 0; i < n; ++i) {
    pdf_obj* annot = pdf_array_get(ctx, annots, i);
    pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
    if (!pdf_is_dict(ctx, annot) || pdf_name_eq(ctx, subtype, PDF_NAME(Link)) ||
        pdf_name_eq(ctx, subtype, PDF_NAME(Popup)) || pdf_name_eq(ctx, subtype, PDF_NAME(Widget)))
      continue;
    // Without the references back to the old page and its neighbours, which
    // would pull the whole source document along.
    pdf_obj* copy = pdf_copy_dict(ctx, annot);
    // Ownership of the grafted object passes to the new indirect object in `to`.
    pdf_obj* grafted = nullptr;
    fz_try(ctx) {
      for (pdf_obj* key : {PDF_NAME(P), PDF_NAME(Popup), PDF_NAME(Parent), PDF_NAME(IRT)}) pdf_dict_del(ctx, copy, key);
      grafted = pdf_graft_mapped_object(ctx, map, copy);
      pdf_obj* ref = pdf_add_object_drop(ctx, to, grafted);
      grafted = nullptr;
      // /P now points at the target page.
      pdf_dict_put(ctx, ref, PDF_NAME(P), target);
      pdf_array_push_drop(ctx, out, ref);
    }
    // The copy is dropped on success and on failure.
    fz_always(ctx) { pdf_drop_obj(ctx, copy); }
    fz_catch(ctx) { fz_rethrow(ctx); }
  }
}

}  // namespace viewer
