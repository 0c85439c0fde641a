// COM late binding: objects made by ProgID and called by member name.
//
//   CoInitialize(nullptr);
//   com::ObjectRef re = com::CreateObject("VBScript.RegExp");
//   com::PutProperty(re, "Pattern", com::Variant::FromGbk("a(b)"));
//   com::Variant m = com::CallMethod(re, "Execute", {com::Variant::FromGbk("xab")});
//   ...
//   re.reset();            // releases the object
//   CoUninitialize();
//
// Values cross as com::Variant, the counterpart of a VARIANT: texts are
// UTF-16 as BSTRs are; program code hands GBK in and reads GBK back through
// FromGbk / ToGbk. Member names compare without regard to case, as
// IDispatch's names do.
//
// Calling convention of the helpers: a call that fails (no object, an
// unknown member, a script error, a value of the wrong kind) never throws
// and never shows anything; it gives the empty Variant (or false) and leaves
// a GBK error text in *errorText (when given) and in LastErrorText(). A
// successful call clears both.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win_types.h"

typedef int32_t HRESULT;
#ifndef S_OK
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057)
#endif
#ifndef DISP_E_MEMBERNOTFOUND
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000E)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009)
#define DISP_E_BADINDEX ((HRESULT)0x8002000B)
#endif
#ifndef CO_E_NOTINITIALIZED
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3)
#endif
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// Per thread, counted: every successful CoInitialize wants one
// CoUninitialize. S_OK for the first call on a thread, S_FALSE for later ones.
HRESULT CoInitialize(void* reserved);
// An extra call (count already 0) does nothing.
void CoUninitialize();

namespace com {

class DispatchObject;
using ObjectRef = std::shared_ptr<DispatchObject>;

struct Variant {
  // Date: an OLE date in real (days since 1899-12-30, the fraction the time).
  enum class Type { Empty, Null, Bool, Int, Double, Text, Bytes, Object, Date };
  Type type = Type::Empty;
  bool boolean = false;
  int32_t integer = 0;
  double real = 0;
  std::u16string text;  // Text (a BSTR's units)
  std::string bytes;    // Bytes: a one-dimensional byte array
  ObjectRef object;     // Object

  static Variant Null();
  static Variant FromBool(bool v);
  static Variant FromInt(int32_t v);
  static Variant FromDouble(double v);
  static Variant FromDate(double oleDate);
  static Variant FromText(std::u16string v);
  static Variant FromGbk(std::string_view gbk);
  static Variant FromBytes(std::string raw);
  static Variant FromObject(ObjectRef o);

  bool IsEmpty() const { return type == Type::Empty; }

  // Conversions as VariantChangeType does them; nullopt when the value
  // cannot be converted (Null, an object, a text that is no number...).
  // Empty converts to "", 0 and false. Logical values are "-1"/"0" as text;
  // texts "True"/"False" (any case) or numbers convert to logical values.
  // Doubles round half to even when they become integers. Dates become
  // their OLE number, or as text "2023/5/1", "2023/5/1 8:05:09" or, with
  // no day part, "8:05:09" (the short date and time of the zh-CN locale).
  std::optional<bool> AsBool() const;
  std::optional<int32_t> AsInt() const;
  std::optional<double> AsDouble() const;
  std::optional<std::u16string> AsText() const;
  // As VT_DATE: numbers and logical values are OLE dates already; a text is
  // a date ("2024-02-04", "2024/2/4"), optionally followed, after a blank or
  // "T", by a time ("13:05", "13:05:00", "13:05:00.250"), or a time alone.
  std::optional<double> AsDate() const;

  // The same with the empty value in place of a failure; ToGbk turns
  // characters GBK cannot hold into "?".
  bool ToBool() const { return AsBool().value_or(false); }
  int32_t ToInt() const { return AsInt().value_or(0); }
  double ToDouble() const { return AsDouble().value_or(0); }
  std::string ToGbk() const;
};

enum class InvokeKind { Method = 1, PropertyGet = 2, PropertyPut = 4 };

// The late-bound interface every component implements. A property get with
// arguments is an indexed read ("Item"(0)); a component may answer a method
// call and a property get of the same member alike. On failure: a failing
// HRESULT and a text for *errorText (UTF-16, may stay empty).
class DispatchObject {
 public:
  virtual ~DispatchObject() = default;
  virtual HRESULT Invoke(std::string_view name, InvokeKind kind, std::span<const Variant> args,
                         Variant& result, std::u16string& errorText) = 0;
};

// Case-insensitive ASCII comparison of member names.
bool SameName(std::string_view a, std::string_view b);

// Makes an object by ProgID (case-insensitive). Empty reference when COM is
// not initialised on this thread or nothing serves the ProgID.
ObjectRef CreateObject(std::string_view progId, std::string* errorText = nullptr);

// Components served by other libraries register here (ADO, say). A later
// registration of the same ProgID replaces the earlier one.
using ObjectFactory = ObjectRef (*)();
void RegisterObjectFactory(std::string_view progId, ObjectFactory factory);

Variant Invoke(const ObjectRef& object, std::string_view name, InvokeKind kind,
               std::span<const Variant> args, std::string* errorText = nullptr);
Variant CallMethod(const ObjectRef& object, std::string_view name,
                   std::initializer_list<Variant> args = {}, std::string* errorText = nullptr);
Variant GetProperty(const ObjectRef& object, std::string_view name,
                    std::initializer_list<Variant> args = {}, std::string* errorText = nullptr);
bool PutProperty(const ObjectRef& object, std::string_view name, const Variant& value,
                 std::string* errorText = nullptr);

// The error text (GBK) of the most recent helper call on this thread.
std::string LastErrorText();

// An OLE date (days since 1899-12-30, the time as the fraction) as the civil
// date and time it stands for, the time rounded to the second.
struct OleDateParts {
  long long year;
  int month, day;
  long long dayNumber;  // whole days since 1899-12-30
  long long seconds;    // into that day
};
OleDateParts SplitOleDate(double oleDate);

// UTF-16 <-> GBK as BSTR conversions do it.
std::u16string GbkToBstr(std::string_view gbk);
std::string BstrToGbk(std::u16string_view text);

}  // namespace com
