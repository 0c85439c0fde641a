// Owners of MuPDF objects that live longer than one fz_try block.
//
// MuPDF reports errors by longjmp, which skips C++ destructors; so a holder
// is declared before the fz_try that fills it (never inside one), and
// whatever path the code then takes (a normal return, fz_catch, an early
// return) the object is dropped once. Drop functions never throw, so the
// destructor may run anywhere.
#pragma once
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <utility>

namespace viewer {

template <class T, void (*Drop)(fz_context*, T*)>
class MupdfHold {
 public:
  MupdfHold() = default;
  MupdfHold(fz_context* ctx, T* object) : ctx_(ctx), object_(object) {}
  MupdfHold(const MupdfHold&) = delete;
  MupdfHold& operator=(const MupdfHold&) = delete;
  MupdfHold(MupdfHold&& other) noexcept
      : ctx_(other.ctx_), object_(std::exchange(other.object_, nullptr)) {}
  MupdfHold& operator=(MupdfHold&& other) noexcept {
    if (this != &other) Reset(other.ctx_, std::exchange(other.object_, nullptr));
    return *this;
  }
  ~MupdfHold() { Reset(); }

  T* Get() const { return object_; }
  fz_context* Context() const { return ctx_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Drops what is held and holds `object` (of `ctx`) instead.
  void Reset(fz_context* ctx = nullptr, T* object = nullptr) {
    if (object_) Drop(ctx_, object_);
    ctx_ = ctx;
    object_ = object;
  }
  // Gives the object up to the caller, who drops it.
  T* Release() { return std::exchange(object_, nullptr); }

 private:
  fz_context* ctx_ = nullptr;
  T* object_ = nullptr;
};

using StextPageHold = MupdfHold<fz_stext_page, fz_drop_stext_page>;
using DisplayListHold = MupdfHold<fz_display_list, fz_drop_display_list>;
using PixmapHold = MupdfHold<fz_pixmap, fz_drop_pixmap>;
using DeviceHold = MupdfHold<fz_device, fz_drop_device>;
using BufferHold = MupdfHold<fz_buffer, fz_drop_buffer>;
using StreamHold = MupdfHold<fz_stream, fz_drop_stream>;
using OutputHold = MupdfHold<fz_output, fz_drop_output>;
using PageHold = MupdfHold<fz_page, fz_drop_page>;
using PdfObjHold = MupdfHold<pdf_obj, pdf_drop_obj>;
using PdfAnnotHold = MupdfHold<pdf_annot, pdf_drop_annot>;
using PdfDocumentHold = MupdfHold<pdf_document, pdf_drop_document>;

}  // namespace viewer
