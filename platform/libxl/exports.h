// What the entry points of libxl.dll share: each looks its handle up first
// and answers an unknown one with a fallback, and many come as the getter and
// setter of one field of the object behind the handle.
#pragma once
#include "libxl_api.h"
#include "model.h"

// Declares `var` as the object behind handle h, found by lookUp; an unknown
// handle returns fallback from the entry point.
#define XL_OBJECT_OR(Type, var, lookUp, h, fallback) \
  Type* var = lookUp(h);                             \
  if (!var) return fallback
#define BOOK_OR(h, fallback) XL_OBJECT_OR(xl::Book, b, xl::GetBook, h, fallback)
#define SHEET_OR(h, fallback) XL_OBJECT_OR(xl::Sheet, s, xl::GetSheet, h, fallback)
#define FORMAT_OR(h, fallback) XL_OBJECT_OR(xl::Format, f, xl::GetFormat, h, fallback)
#define FONT_OR(h, fallback) XL_OBJECT_OR(xl::Font, f, xl::GetFont, h, fallback)

// The entry points getter and setter of one field, read and written as T (a
// flag reads as 1 or 0, and any value but 0 sets it). An unknown handle
// reads as 0 and takes nothing; the setter takes v only where `accepts` (an
// expression of v) holds.
#define XL_FIELD_IF(Handle, lookUp, T, getter, setter, field, accepts) \
  XLAPI T getter(Handle h) {                                          \
    auto* object = lookUp(h);                                         \
    return object ? static_cast<T>(object->field) : T{};              \
  }                                                                   \
  XLAPI void setter(Handle h, T v) {                                  \
    auto* object = lookUp(h);                                         \
    if (object && (accepts)) object->field = v;                       \
  }
#define BOOK_FIELD(getter, setter, field) XL_FIELD_IF(BookHandle, xl::GetBook, int, getter, setter, field, true)
#define SHEET_FIELD(getter, setter, field) XL_FIELD_IF(SheetHandle, xl::GetSheet, int, getter, setter, field, true)
#define FORMAT_FIELD(getter, setter, field) XL_FIELD_IF(FormatHandle, xl::GetFormat, int, getter, setter, field, true)
#define FONT_FIELD(getter, setter, field) XL_FIELD_IF(FontHandle, xl::GetFont, int, getter, setter, field, true)
