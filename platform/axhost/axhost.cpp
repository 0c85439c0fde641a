/*
 * Hosts controls from dlopen'd libraries inside Qt widgets and converts values between the
 * program's AxVariant, whose texts are GBK, and the wire AxValue, whose texts are malloc'd UTF-16.
 * CreateControlWindow looks up the library recorded for a class, asks it for the class table,
 * creates the control in a container widget and connects State::Sink for events. Invoke marshals
 * arguments by a signature of two-character pairs, calls the table's invoke and reads by-reference
 * arguments back. Sink works the other way for events, passing them to the handlers BindEvent
 * stored. Each wire value built here is cleared after use.
 */
#include "axhost.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>
#include <map>

#include "ax_control.h"
#include "class_registry.h"
#include "gbk_text.h"
#include "native_window.h"

namespace {

// Unknown wire codes, AX_EMPTY among them, map to Empty.
AxVariant::Type VariantTypeOf(int32_t wire) {
  switch (wire) {
    case AX_UI1: return AxVariant::Type::Byte;
    case AX_I2: return AxVariant::Type::Short;
    case AX_I4: return AxVariant::Type::Int;
    case AX_I8: return AxVariant::Type::Long;
    case AX_R4: return AxVariant::Type::Float;
    case AX_R8: return AxVariant::Type::Double;
    case AX_DATE: return AxVariant::Type::Date;
    case AX_BSTR: return AxVariant::Type::Text;
    case AX_BOOL: return AxVariant::Type::Bool;
    case AX_DISPATCH: return AxVariant::Type::Object;
    case AX_BYTES: return AxVariant::Type::Bytes;
    case AX_ERROR: return AxVariant::Type::Error;
    default: return AxVariant::Type::Empty;
  }
}

// Types without a wire form, such as Missing, map to AX_EMPTY, which ToWire then sends as an empty
// value.
int32_t WireTypeOf(AxVariant::Type t) {
  switch (t) {
    case AxVariant::Type::Byte: return AX_UI1;
    case AxVariant::Type::Short: return AX_I2;
    case AxVariant::Type::Int: return AX_I4;
    case AxVariant::Type::Long: return AX_I8;
    case AxVariant::Type::Float: return AX_R4;
    case AxVariant::Type::Double: return AX_R8;
    case AxVariant::Type::Date: return AX_DATE;
    case AxVariant::Type::Text: return AX_BSTR;
    case AxVariant::Type::Bool: return AX_BOOL;
    case AxVariant::Type::Object: return AX_DISPATCH;
    case AxVariant::Type::Bytes: return AX_BYTES;
    case AxVariant::Type::Error: return AX_ERROR;
    default: return AX_EMPTY;
  }
}

char16_t* CopyText(const std::u16string& s) {
  // One extra unit holds a terminating zero even though receivers go by length. The caller owns
  // the malloc'd buffer and frees it through AxValueClear.
  auto* p = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(char16_t));
  p[s.size()] = 0;
  return p;
}

// A program value as a wire value of type `wire` (0: keep its own type).
AxValue ToWire(const AxVariant& v, int32_t wire) {
  AxValue out{};
  // Type 'V' is treated like 0: the value travels as its own type, so a Double stays AX_R8.
  if (wire == 0 || wire == 'V') wire = WireTypeOf(v.type);
  out.type = wire;
  switch (wire) {
    // Integer targets truncate to their width, so 300 sent as AX_UI1 becomes 44. AX_BOOL sends
    // true as -1, as VARIANT_TRUE does.
    case AX_UI1: out.integer = static_cast<uint8_t>(v.ToInt()); break;
    case AX_I2: out.integer = static_cast<int16_t>(v.ToInt()); break;
    case AX_I4: out.integer = static_cast<int32_t>(v.ToInt()); break;
    case AX_I8: out.integer = v.ToInt(); break;
    case AX_R4: out.real = static_cast<float>(v.ToReal()); break;
    case AX_R8:
    case AX_DATE: out.real = v.ToReal(); break;
    case AX_BOOL: out.integer = v.ToBool() ? -1 : 0; break;
    case AX_ERROR: out.integer = v.integer; break;
    // Only an Object value carries its pointer; any other value sent as AX_DISPATCH goes as null.
    case AX_DISPATCH: out.object = v.type == AxVariant::Type::Object ? v.object : nullptr; break;
    case AX_BSTR: {
      std::u16string t = axhost::GbkToUtf16(v.ToText());
      out.text = CopyText(t);
      out.length = static_cast<int32_t>(t.size());
      break;
    }
    case AX_BYTES: {
      // A Bytes value sends its raw buffer unchanged; any other value sends its text form.
      const std::string& raw = v.type == AxVariant::Type::Bytes ? v.text : v.ToText();
      // Allocating size + 1 keeps the request non-zero for an empty array.
      out.bytes = static_cast<uint8_t*>(std::malloc(raw.size() + 1));
      if (out.bytes) std::memcpy(out.bytes, raw.data(), raw.size());
      out.length = static_cast<int32_t>(raw.size());
      break;
    }
    default: out.type = AX_EMPTY; break;
  }
  return out;
}

AxVariant FromWire(const AxValue& w) {
  AxVariant v;
  v.type = VariantTypeOf(w.type);
  switch (w.type) {
    // Any non-zero boolean, -1 included, becomes 1.
    case AX_BOOL: v.integer = w.integer != 0 ? 1 : 0; break;
    case AX_R4:
    case AX_R8:
    case AX_DATE: v.real = w.real; break;
    // Texts are read by length, not by terminator, and a null text gives an empty string.
    case AX_BSTR: v.text = axhost::Utf16ToGbk(std::u16string_view(w.text ? w.text : u"", w.text ? w.length : 0)); break;
    // The wire buffers are copied, so the AxValue still has to be cleared by whoever holds it.
    case AX_BYTES: v.text.assign(reinterpret_cast<const char*>(w.bytes), w.bytes ? w.length : 0); break;
    case AX_DISPATCH: v.object = w.object; break;
    default: v.integer = w.integer; break;
  }
  return v;
}

}  // namespace

int64_t AxVariant::ToInt() const {
  switch (type) {
    case Type::Float:
    case Type::Double:
    // Reals truncate toward zero: 2.9 gives 2 and -2.9 gives -2.
    case Type::Date: return static_cast<int64_t>(real);
    // A leading base-10 number is parsed: "12abc" gives 12 and "abc" gives 0.
    case Type::Text: return std::strtoll(text.c_str(), nullptr, 10);
    case Type::Empty:
    case Type::Missing:
    case Type::Object:
    case Type::Bytes: return 0;
    default: return integer;
  }
}

double AxVariant::ToReal() const {
  switch (type) {
    case Type::Float:
    case Type::Double:
    case Type::Date: return real;
    case Type::Text: return std::strtod(text.c_str(), nullptr);
    default: return static_cast<double>(ToInt());
  }
}

bool AxVariant::ToBool() const {
  // Empty, "0", "false" and "False" are false; any other text, such as "-1" or "no", is true.
  if (type == Type::Text) return !text.empty() && text != "0" && text != "false" && text != "False";
  return type == Type::Float || type == Type::Double || type == Type::Date ? real != 0 : ToInt() != 0;
}

std::string AxVariant::ToText() const {
  switch (type) {
    case Type::Text: return text;
    case Type::Bool: return integer ? "-1" : "0";  // as VARIANT_TRUE converts
    case Type::Float:
    case Type::Double:
    case Type::Date: {
      char buf[64];
      // %.15g turns 0.1 into "0.1" and 1e20 into "1e+20".
      std::snprintf(buf, sizeof buf, "%.15g", real);
      return buf;
    }
    case Type::Empty:
    case Type::Missing:
    case Type::Object:
    case Type::Bytes: return {};
    default: return std::to_string(integer);
  }
}

struct AxHost::State {
  QPointer<QWidget> window;
  void* library = nullptr;
  const AxControlClass* cls = nullptr;
  void* control = nullptr;
  // Maps an event identifier to its handler and user value; BindEvent replaces an earlier entry
  // for the same identifier.
  std::map<int, std::pair<AxEventHandler, intptr_t>> handlers;
  // The HRESULT of the last Invoke.
  int32_t lastResult = 0;
  // Why the last CreateControlWindow produced no control; empty after a success.
  std::string lastError;

  static void Sink(void* context, int32_t eventId, AxValue* args, int32_t count) {
    auto* self = static_cast<State*>(context);
    auto found = self->handlers.find(eventId);
    // Events without a bound handler are dropped before any conversion.
    if (found == self->handlers.end() || !found->second.first) return;
    std::vector<AxVariant> values;
    values.reserve(count);
    for (int32_t i = 0; i < count; ++i) values.push_back(FromWire(args[i]));
    found->second.first(found->second.second, values);
    for (int32_t i = 0; i < count; ++i) {
      if (!args[i].byRef) continue;
      // A by-reference argument goes back as the type it arrived with, whatever the handler
      // stored, so a Bool set to false returns as AX_BOOL 0. The old value is cleared first to
      // free its text or bytes, and byRef is set again because ToWire leaves it 0.
      AxValue back = ToWire(values[i], args[i].type);
      AxValueClear(&args[i]);
      args[i] = back;
      args[i].byRef = 1;
    }
  }
};

AxHost::AxHost() : state_(std::make_unique<State>()) {}

AxHost::~AxHost() { Destroy(); }

HWND AxHost::CreateControlWindow(HWND parent, std::string_view classId, int x, int y, int width, int height,
                                 uint32_t style) {
  QWidget* parentWidget = native::WindowWidget(parent);
  if (!parentWidget) {
    state_->lastError = "no parent window";
    return 0;
  }
  // A host holds one control, so any earlier control and its window go first.
  Destroy();
  State& s = *state_;
  std::string id(classId);
  auto* window = new QWidget(parentWidget);
  window->setObjectName(QStringLiteral("AtlAxWin"));
  std::u16string title = axhost::GbkToUtf16(id);
  window->setWindowTitle(QString::fromUtf16(title.data(), static_cast<qsizetype>(title.size())));
  window->setGeometry(x, y, width, height);
  // Style 0 is a plain child window; a non-zero style only asks for a frame.
  if (style != 0) window->setStyleSheet(QStringLiteral("QWidget#AtlAxWin{border:1px solid gray}"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  s.window = window;

  // Each failing step records its reason in lastError and falls through. The container is still
  // shown and registered, and its handle returned, so HasControl is what tells whether a control
  // exists.
  std::string library = com::FindClassLibrary(id);
  if (library.empty()) {
    s.lastError = "class not registered";
  } else if (!(s.library = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))) {
    s.lastError = dlerror();
  } else if (auto get = reinterpret_cast<AxGetControlClassFn>(dlsym(s.library, "AxGetControlClass")); !get) {
    s.lastError = "library serves no control classes";
  } else if (!(s.cls = get(id.c_str())) || s.cls->version < 1) {
    s.cls = nullptr;
    s.lastError = "library does not serve this class";
  } else if (!(s.control = s.cls->create(window))) {
    s.lastError = "control could not be created";
  } else {
    s.lastError.clear();
    layout->addWidget(static_cast<QWidget*>(s.cls->widget(s.control)));
    s.cls->connectEvents(s.control, &State::Sink, &s);
  }
  // cls is cleared whenever there is no control, so other members can test control alone.
  if (!s.control) s.cls = nullptr;
  window->show();
  return native::RegisterWindow(window);
}

bool AxHost::BindEvent(int eventId, AxEventHandler handler, intptr_t userValue) {
  State& s = *state_;
  // Binding needs a live control that declares the event; otherwise nothing is stored and false is
  // returned.
  if (!s.control || !s.cls->eventSignature(s.control, eventId)) return false;
  s.handlers[eventId] = {handler, userValue};
  return true;
}

AxVariant AxHost::Invoke(int dispId, int kind, std::string_view signature, std::span<AxVariant> args) {
  State& s = *state_;
  if (!s.control) {
    s.lastResult = AX_MEMBER_NOT_FOUND;
    return {};
  }
  // Each argument takes two characters, its form and its wire type, so "1b0I" means a by-reference
  // boolean and then a 32-bit integer. Arguments beyond the signature are not sent.
  size_t count = signature.size() / 2;
  std::vector<AxValue> wire(count);
  for (size_t i = 0; i < count; ++i) {
    char form = signature[2 * i];
    char type = signature[2 * i + 1];
    bool given = i < args.size() && args[i].type != AxVariant::Type::Missing;
    // Absent or Missing arguments go as AX_ERROR with AX_PARAM_NOT_FOUND, the way an omitted
    // optional parameter is passed to a dispatch call.
    if (!given) {
      wire[i] = AxValue{};
      wire[i].type = AX_ERROR;
      wire[i].integer = AX_PARAM_NOT_FOUND;
      continue;
    }
    wire[i] = ToWire(args[i], type);
    // Forms '1' and '3' mark by-reference arguments.
    wire[i].byRef = (form == '1' || form == '3') ? 1 : 0;
  }
  AxValue result{};
  s.lastResult = s.cls->invoke(s.control, dispId, kind, wire.data(), static_cast<int32_t>(count), &result);
  for (size_t i = 0; i < count; ++i) {
    // By-reference values are copied back only when the call succeeded and the caller supplied
    // that argument; each wire value is cleared either way.
    if (wire[i].byRef && i < args.size() && s.lastResult == AX_OK) args[i] = FromWire(wire[i]);
    AxValueClear(&wire[i]);
  }
  // A failed call returns an empty variant, and LastResult holds its code.
  AxVariant out = s.lastResult == AX_OK ? FromWire(result) : AxVariant{};
  AxValueClear(&result);
  return out;
}

void AxHost::Destroy() {
  State& s = *state_;
  // After the application object is gone no widget may be touched: the
  // process is ending and lets the rest go with it.
  if (!QCoreApplication::instance()) {
    s.control = nullptr;
    s.cls = nullptr;
    s.handlers.clear();
    return;
  }
  if (s.control) {
    // Events are disconnected before destroy, so the control cannot call Sink while the host tears
    // it down.
    s.cls->connectEvents(s.control, nullptr, nullptr);
    s.cls->destroy(s.control);
  }
  s.control = nullptr;
  s.cls = nullptr;
  s.handlers.clear();
  // The QPointer is null when the window was already deleted with its parent, and deleting null
  // does nothing.
  delete s.window.data();
  s.window = nullptr;
  // The library stays loaded: objects it made may still have queued events.
  s.library = nullptr;
}

bool AxHost::HasControl() const { return state_->control != nullptr; }
// After the window is deleted the QPointer reads null, and that null is what native::WindowHandle
// receives.
HWND AxHost::WindowHandle() const { return native::WindowHandle(state_->window.data()); }
int32_t AxHost::LastResult() const { return state_->lastResult; }
std::string AxHost::LastError() const { return state_->lastError; }
