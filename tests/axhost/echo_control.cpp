// Test control: member 1 echoes its arguments; member 2 raises event 7
// with a by-reference logical and a text and returns what the sink left in
// the logical.
#include <QPointer>
#include <QWidget>
#include <cstring>
#include <string>

#include "ax_control.h"

namespace {

// Per-control state. widget is a QPointer, so if the parent deletes the widget first, Destroy
// deletes null, which does nothing. sink stays null until Connect sets it.
struct Echo {
  QPointer<QWidget> widget;
  AxEventSink sink = nullptr;
  void* context = nullptr;
};

// Returns a malloc'ed, zero-terminated copy, the form in which texts are handed to the host.
char16_t* Copy(const std::u16string& s) {
  auto* p = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
  std::memcpy(p, s.data(), s.size() * sizeof(char16_t));
  p[s.size()] = 0;
  return p;
}

// Builds the wire text: the type code as a character ('0' for none), "&" when by reference, then a
// real for R4/R8/DATE, the length for bytes, the text for BSTR, and otherwise the integer. For
// example, a by-reference I4 21 gives "I&:21".
std::u16string Describe(const AxValue& v) {
  std::string s = std::string(1, v.type ? static_cast<char>(v.type) : '0') + (v.byRef ? "&" : "") + ":";
  if (v.type == AX_R4 || v.type == AX_R8 || v.type == AX_DATE) s += std::to_string(v.real);
  else if (v.type != AX_BSTR && v.type != AX_BYTES) s += std::to_string(v.integer);
  else if (v.type == AX_BYTES) s += std::to_string(v.length);
  std::u16string out(s.begin(), s.end());
  if (v.type == AX_BSTR) out.append(v.text, v.length);
  return out;
}

// The widget is a child of the parent widget the host passes in.
void* Create(void* parent) { return new Echo{new QWidget(static_cast<QWidget*>(parent))}; }
void Destroy(void* c) {
  delete static_cast<Echo*>(c)->widget.data();
  delete static_cast<Echo*>(c);
}
void* Widget(void* c) { return static_cast<Echo*>(c)->widget.data(); }

int32_t Invoke(void* c, int32_t dispId, int32_t kind, AxValue* args, int32_t count, AxValue* result) {
  auto* echo = static_cast<Echo*>(c);
  if (dispId == 1 && kind == AX_METHOD) {
    std::u16string all;
    for (int i = 0; i < count; ++i) {
      if (i) all += u"|";
      all += Describe(args[i]);
      // By-value arguments are only described.
      if (!args[i].byRef) continue;
      // By-reference arguments come back changed.
      if (args[i].type == AX_BSTR) {
        std::u16string t(args[i].text, args[i].length);
        t += u"!";
        // The old text is cleared first, and type and byRef are set again after the clear before
        // the new copy is stored.
        AxValueClear(&args[i]);
        args[i].type = AX_BSTR;
        args[i].byRef = 1;
        args[i].text = Copy(t);
        args[i].length = static_cast<int32_t>(t.size());
      } else if (args[i].type == AX_BOOL) {
        // Flips between 0 and -1; any non-zero value becomes 0.
        args[i].integer = args[i].integer ? 0 : -1;
      } else if (args[i].type == AX_R4 || args[i].type == AX_R8) {
        args[i].real *= 2;
      } else {
        args[i].integer *= 2;
      }
    }
    result->type = AX_BSTR;
    result->text = Copy(all);
    result->length = static_cast<int32_t>(all.size());
    return AX_OK;
  }
  if (dispId == 2 && kind == AX_METHOD) {
    AxValue event[2] = {};
    event[0].type = AX_BOOL;
    event[0].byRef = 1;
    event[1].type = AX_BSTR;
    event[1].text = Copy(u"中文 text");
    // The length counts UTF-16 units: 中, 文, the space and the four letters of "text" make 7.
    event[1].length = 7;
    // Without a sink, event[0] keeps its zero from initialisation, so the call returns 0, as the
    // test expects before binding.
    if (echo->sink) echo->sink(echo->context, 7, event, 2);
    result->type = AX_I4;
    result->integer = event[0].integer;
    AxValueClear(&event[0]);
    AxValueClear(&event[1]);
    return AX_OK;
  }
  if (dispId == 3 && kind == AX_PROPERTY_GET) {
    result->type = AX_BOOL;
    result->integer = -1;
    return AX_OK;
  }
  return AX_MEMBER_NOT_FOUND;
}

// A by-reference logical, then a by-value text, matching the two values that member 2 raises;
// other events get no signature.
const char* EventSignature(void*, int32_t id) { return id == 7 ? "1b0T" : nullptr; }

void Connect(void* c, AxEventSink sink, void* context) {
  static_cast<Echo*>(c)->sink = sink;
  static_cast<Echo*>(c)->context = context;
}

const AxControlClass kClass = {1, Create, Destroy, Widget, Invoke, EventSignature, Connect};

}  // namespace

// Only {ECHO-0001} yields the class; any other identifier gets null.
extern "C" __attribute__((visibility("default"))) const AxControlClass* AxGetControlClass(const char* id) {
  return std::strcmp(id, "{ECHO-0001}") == 0 ? &kClass : nullptr;
}
