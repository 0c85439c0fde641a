// Owners of MuPDF objects that live longer than one fz_try block.
//
// MuPDF reports errors by longjmp, which skips C++ destructors; so a holder
// is declared before the fz_try that fills it (never inside one), and
// whatever path the code then takes (a normal return, fz_catch, an early
// return) the object is dropped once. Drop functions never throw, so the
// destructor may run anywhere.
//
//   PageHold page;  // before the block
//   fz_try(ctx) {
//     page.Reset(ctx, fz_load_page(ctx, doc, number));
//     ...  // only C calls
//   }
//   fz_catch(ctx) { ... }
//   // page is dropped when it goes, whichever way the block ended.
//
// Its slots are volatile: what Reset stored inside the block is still there
// when an error jumps out of it (what fz_var does for a plain pointer).
// Objects a block makes and drops itself (fz_always) need no holder.
#pragma once
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <memory>

namespace viewer {

template <class T, void (*Drop)(fz_context*, T*)>
class MupdfHold {
 public:
  MupdfHold() = default;
  MupdfHold(fz_context* ctx, T* object) : ctx_(ctx), object_(object) {}
  MupdfHold(const MupdfHold&) = delete;
  MupdfHold& operator=(const MupdfHold&) = delete;
  MupdfHold(MupdfHold&& other) noexcept : ctx_(other.ctx_), object_(other.Release()) {}
  MupdfHold& operator=(MupdfHold&& other) noexcept {
    if (this != &other) Reset(other.ctx_, other.Release());
    return *this;
  }
  ~MupdfHold() { Reset(); }

  T* Get() const { return object_; }
  fz_context* Context() const { return ctx_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Drops what is held and holds `object` (of `ctx`) instead.
  void Reset(fz_context* ctx = nullptr, T* object = nullptr) {
    if (T* old = object_) Drop(ctx_, old);
    ctx_ = ctx;
    object_ = object;
  }
  // Gives the object up to the caller, who drops it.
  T* Release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  fz_context* volatile ctx_ = nullptr;
  T* volatile object_ = nullptr;
};

// Drops that take another type than the object's own.
inline void DropPdfPage(fz_context* ctx, pdf_page* page) { fz_drop_page(ctx, &page->super); }
template <class T>
void FreeMupdfMemory(fz_context* ctx, T* memory) {
  fz_free(ctx, memory);
}

using StextPageHold = MupdfHold<fz_stext_page, fz_drop_stext_page>;
using DisplayListHold = MupdfHold<fz_display_list, fz_drop_display_list>;
using PixmapHold = MupdfHold<fz_pixmap, fz_drop_pixmap>;
using DeviceHold = MupdfHold<fz_device, fz_drop_device>;
using BufferHold = MupdfHold<fz_buffer, fz_drop_buffer>;
using StreamHold = MupdfHold<fz_stream, fz_drop_stream>;
using OutputHold = MupdfHold<fz_output, fz_drop_output>;
using PageHold = MupdfHold<fz_page, fz_drop_page>;
using LinkHold = MupdfHold<fz_link, fz_drop_link>;
using DocumentHold = MupdfHold<fz_document, fz_drop_document>;
using PdfPageHold = MupdfHold<pdf_page, DropPdfPage>;
using PdfObjHold = MupdfHold<pdf_obj, pdf_drop_obj>;
using PdfAnnotHold = MupdfHold<pdf_annot, pdf_drop_annot>;
using PdfDocumentHold = MupdfHold<pdf_document, pdf_drop_document>;
// Memory MuPDF allocated: an array (fz_malloc_array), a copied text.
template <class T>
using MupdfMemoryHold = MupdfHold<T, FreeMupdfMemory<T>>;

// A context of its own (a clone, or a search thread's), dropped after the
// objects made in it: declare it before their holders.
struct ContextDrop {
  void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};
using ContextHold = std::unique_ptr<fz_context, ContextDrop>;

}  // namespace viewer
