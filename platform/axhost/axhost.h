// ActiveX host: holds one control in a child window and calls it by DISPID.
//
// The five operations the program relies on:
//   AxHost host;                                  construct (an empty host)
//   HWND w = host.CreateControlWindow(parent, "{...}", x, y, cx, cy, 0);
//   host.BindEvent(17, handler, userValue);
//   AxVariant r = host.Invoke(15, AxHost::kMethod, "0T0T", args);
//   host.Destroy();                               (the destructor does it too)
//
// Texts cross this interface as GBK (code page 936), as the program keeps
// them; the host converts them to and from the control's UTF-16.
//
// Invoke signature: two characters per argument. First: '0' by value,
// '1' by reference (the caller's AxVariant is updated after the call),
// '2' optional by value, '3' optional by reference. Second, the wire type:
// B byte, S 16-bit, I 32-bit, L 64-bit integer, F float, D double,
// d date (OLE days), T text, b logical, C object, V variant (passed as it
// is), Z byte array. An argument is converted to the wire type first. An
// omitted optional (an argument list shorter than the signature, or an
// AxVariant of type Missing) goes over as "parameter not found".
//
// Without a control (never created, class not registered, library missing)
// every Invoke returns an empty AxVariant and BindEvent returns false:
// nothing else happens.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win_types.h"

class QWidget;

// A value crossing the host: the program's side of a VARIANT.
struct AxVariant {
  enum class Type { Empty, Missing, Byte, Short, Int, Long, Float, Double, Date, Text, Bool, Object, Bytes, Error };
  Type type = Type::Empty;
  int64_t integer = 0;     // Byte, Short, Int, Long, Bool (0/1), Error
  double real = 0;         // Float, Double, Date
  std::string text;        // Text (GBK) and Bytes (raw)
  void* object = nullptr;  // Object

  static AxVariant Missing() { return Of(Type::Missing); }
  static AxVariant FromInt(int64_t v, Type t = Type::Int) { AxVariant a = Of(t); a.integer = v; return a; }
  static AxVariant FromBool(bool v) { AxVariant a = Of(Type::Bool); a.integer = v ? 1 : 0; return a; }
  static AxVariant FromReal(double v, Type t = Type::Double) { AxVariant a = Of(t); a.real = v; return a; }
  static AxVariant FromText(std::string gbk) { AxVariant a = Of(Type::Text); a.text = std::move(gbk); return a; }
  static AxVariant FromBytes(std::string raw) { AxVariant a = Of(Type::Bytes); a.text = std::move(raw); return a; }
  static AxVariant FromObject(void* o) { AxVariant a = Of(Type::Object); a.object = o; return a; }

  bool IsEmpty() const { return type == Type::Empty; }
  // Value conversions as a late-bound caller expects them ("" / 0 / false
  // for an empty value).
  int64_t ToInt() const;
  double ToReal() const;
  bool ToBool() const;
  std::string ToText() const;  // GBK

 private:
  static AxVariant Of(Type t) { AxVariant a; a.type = t; return a; }
};

// An event handler: the user value given to BindEvent, then the event's
// arguments in declared order (texts GBK). Changing a by-reference argument
// (a logical, say) hands the new value back to the control.
using AxEventHandler = void (*)(intptr_t userValue, std::vector<AxVariant>& args);

class AxHost {
 public:
  enum Kind { kMethod = 1, kPropertyGet = 2, kPropertyPut = 4 };

  AxHost();
  ~AxHost();
  AxHost(const AxHost&) = delete;
  AxHost& operator=(const AxHost&) = delete;

  // Creates a child window of the native window `parent`, titled with the
  // class identifier, and the control of that class inside it (found in the
  // class registry and loaded from its library). Border style 0: no border.
  // Returns the host window's handle; also when the control could not be
  // made (the window is then empty), 0 only without a valid parent.
  HWND CreateControlWindow(HWND parent, std::string_view classId, int x, int y, int width, int height,
                           uint32_t style = 0);

  // Calls handler whenever the control raises event `eventId`; false when
  // there is no control or it has no such event.
  bool BindEvent(int eventId, AxEventHandler handler, intptr_t userValue);

  // One dispatch call. args are in signature order; by-reference ones are
  // updated. The result is empty without a control or on a failed call.
  AxVariant Invoke(int dispId, int kind, std::string_view signature, std::span<AxVariant> args = {});
  AxVariant Invoke(int dispId, int kind, std::string_view signature, std::vector<AxVariant>&& args) {
    return Invoke(dispId, kind, signature, std::span<AxVariant>(args));
  }

  // Disconnects the events and releases the control and its window.
  void Destroy();

  bool HasControl() const;
  HWND WindowHandle() const;
  // The result code of the last Invoke (0 = success).
  int32_t LastResult() const;
  // The reason the last CreateControlWindow made no control ("" when it did).
  std::string LastError() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};
