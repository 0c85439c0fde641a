// Reading back the annotations a test saved, through MuPDF itself rather
// than the viewer's own document code.
#pragma once
#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <functional>
#include <string>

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
