// Reading back the annotations a test saved, through MuPDF itself rather
// than the viewer's own document code.
#pragma once
#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <QImage>
#include <QRectF>
#include <QString>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Calls each for every annotation of the page (0-based) of the file at path;
// a file or page MuPDF cannot read is a test failure.
inline void ForEachSavedAnnotation(const std::string& path, int page,
                                   const std::function<void(fz_context*, pdf_annot*)>& each) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  pdf_document* doc = nullptr;
  pdf_page* p = nullptr;
  fz_var(doc);
  fz_var(p);
  fz_try(ctx) {
    doc = pdf_open_document(ctx, path.c_str());
    p = pdf_load_page(ctx, doc, page);
    for (pdf_annot* a = pdf_first_annot(ctx, p); a; a = pdf_next_annot(ctx, a)) each(ctx, a);
  }
  fz_always(ctx) {
    fz_drop_page(ctx, p ? &p->super : nullptr);
    pdf_drop_document(ctx, doc);
  }
  fz_catch(ctx) { ADD_FAILURE() << "cannot read " << path << ": " << fz_caught_message(ctx); }
  fz_drop_context(ctx);
}

// The characters MuPDF finds on a page of a saved file, drawn with its
// annotations' appearances.
struct SavedChar {
  int c;
  QRectF box;
};
inline std::vector<SavedChar> SavedPageChars(const std::string& path, int page) {
  std::vector<SavedChar> out;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_register_document_handlers(ctx);
  fz_document* doc = nullptr;
  fz_page* p = nullptr;
  fz_stext_page* text = nullptr;
  fz_device* dev = nullptr;
  fz_var(doc);
  fz_var(p);
  fz_var(text);
  fz_var(dev);
  fz_try(ctx) {
    doc = fz_open_document(ctx, path.c_str());
    p = fz_load_page(ctx, doc, page);
    // The whole page, annotations included (MuPDF's own helper leaves them out).
    text = fz_new_stext_page(ctx, fz_bound_page(ctx, p));
    dev = fz_new_stext_device(ctx, text, nullptr);
    fz_run_page(ctx, p, dev, fz_identity, nullptr);
    fz_close_device(ctx, dev);
    for (fz_stext_block* b = text->first_block; b; b = b->next) {
      if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
      for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
        for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
          fz_rect r = fz_rect_from_quad(ch->quad);
          out.push_back({ch->c, QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1))});
        }
    }
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev);
    fz_drop_stext_page(ctx, text);
    fz_drop_page(ctx, p);
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) { ADD_FAILURE() << "cannot read " << path << ": " << fz_caught_message(ctx); }
  fz_drop_context(ctx);
  return out;
}

// A page as poppler draws it (at 72 dpi pixels are points); null without
// pdftoppm. A file poppler cannot draw is a failure, not a skip.
inline QImage Poppler(const std::string& pdf, int page, const std::string& folder, int dpi = 72) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) return {};
  std::string png = folder + "/poppler";
  std::string n = std::to_string(page + 1);
  QImage image;
  if (std::system(("pdftoppm -q -r " + std::to_string(dpi) + " -png -singlefile -f " + n + " -l " + n + " '" + pdf +
                   "' '" + png + "'").c_str()) == 0)
    image.load(QString::fromStdString(png + ".png"));
  if (image.isNull()) ADD_FAILURE() << "pdftoppm cannot draw page " << n << " of " << pdf;
  return image;
}

// The words poppler finds on a page (UTF-8, boxes in points); empty
// without pdftotext.
struct PopplerWord {
  std::string text;
  QRectF box;
};
inline std::vector<PopplerWord> PopplerWords(const std::string& pdf, int page, const std::string& folder) {
  std::vector<PopplerWord> out;
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) return out;
  std::string html = folder + "/words.html", n = std::to_string(page + 1);
  if (std::system(("pdftotext -q -bbox -f " + n + " -l " + n + " '" + pdf + "' '" + html + "'").c_str()) != 0) {
    ADD_FAILURE() << "pdftotext cannot read " << pdf;
    return out;
  }
  std::ifstream in(html);
  std::stringstream all;
  all << in.rdbuf();
  std::string s = all.str();
  static const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), word); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.push_back({m[5].str(), QRectF(QPointF(std::stod(m[1].str()), std::stod(m[2].str())),
                                      QPointF(std::stod(m[3].str()), std::stod(m[4].str())))});
  }
  return out;
}

// A page of a saved file as MuPDF draws it, at 72 dpi (pixels are points).
inline QImage MuPdfImage(const std::string& path, int page) {
  QImage out;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_register_document_handlers(ctx);
  fz_document* doc = nullptr;
  fz_pixmap* pix = nullptr;
  fz_var(doc);
  fz_var(pix);
  fz_try(ctx) {
    doc = fz_open_document(ctx, path.c_str());
    pix = fz_new_pixmap_from_page_number(ctx, doc, page, fz_identity, fz_device_rgb(ctx), 0);
    out = QImage(fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix), fz_pixmap_height(ctx, pix),
                 fz_pixmap_stride(ctx, pix), QImage::Format_RGB888)
              .copy();
  }
  fz_always(ctx) {
    fz_drop_pixmap(ctx, pix);
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) { ADD_FAILURE() << "MuPDF cannot draw " << path << ": " << fz_caught_message(ctx); }
  fz_drop_context(ctx);
  return out;
}
