/*
 * Implements a viewer control class that the host gets by class id: AxGetControlClass hands out a
 * table of create, destroy, widget, invoke, event-signature and connect functions. All controls
 * share one process-wide State. Invoke appends every call to its log and keeps rotation, zoom,
 * tool, page, path and page text, which the RecordingViewer_ functions read, set or clear for
 * tests. Only the most recently created Viewer gets raised events, through the sink and context
 * that Connect stored. Texts cross the interface as UTF-16 with a length and are kept here as
 * UTF-8.
 */
#include "recording_viewer.h"

#include <QWidget>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "ax_control.h"
#include "class_registry.h"
#include "platform/viewer/morvane_core.h"

namespace {

// The sink stays null until Connect, so Raise drops events sent before that.
struct Viewer {
  QWidget* widget = nullptr;
  AxEventSink sink = nullptr;
  void* context = nullptr;
};

// Zoom starts at 100 and the other numbers at 0 until a property put or a setter changes them.
struct State {
  std::vector<RecordedCall> calls;
  Viewer* viewer = nullptr;
  int destroyed = 0;
  int rotation = 0, zoom = 100, page = 0;
  std::string path, tool, pageText;
};

// A function-local static is built on first use, whatever order the library's other statics are
// initialised in.
State& state() {
  static State s;
  return s;
}

// Converts n UTF-16 units to UTF-8, joining a high surrogate with the next unit, e.g. D83D DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
std::string Utf8(const char16_t* t, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    uint32_t c = t[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) c = 0x10000 + ((c - 0xD800) << 10) + (t[++i] - 0xDC00);
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
    else if (c < 0x10000)
      out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          out += static_cast<char>(0x80 | (c & 0x3F));
    else
      out += static_cast<char>(0xF0 | (c >> 18)), out += static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
          out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Takes the sequence length from the lead byte (below 0x80 one, below 0xE0 two, below 0xF0 three,
// else four) and never reads past the end of s. E4 B8 AD gives ((4 << 6 | 0x38) << 6) | 0x2D =
// 0x4E2D. Code points from 0x10000 up become a surrogate pair.
std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

// The buffer holds one unit more than the text, and that unit is not written, so readers go by
// length.
void SetText(AxValue* v, const std::string& utf8) {
  std::u16string t = Utf16(utf8);
  v->type = AX_BSTR;
  v->text = static_cast<char16_t*>(std::malloc((t.size() + 1) * sizeof(char16_t)));
  std::memcpy(v->text, t.data(), t.size() * sizeof(char16_t));
  v->length = static_cast<int32_t>(t.size());
}

// Writes each argument as its type character ('0' for type 0), a colon and its value, joined by
// '|'. A short 1 and a false logical read "S:1|b:0" in the window tests.
std::string Describe(const AxValue* args, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += "|";
    out += static_cast<char>(args[i].type ? args[i].type : '0');
    out += ":";
    if (args[i].type == AX_BSTR) out += Utf8(args[i].text, args[i].length);
    else if (args[i].type == AX_R4 || args[i].type == AX_R8) out += std::to_string(args[i].real);
    else out += std::to_string(args[i].integer);
  }
  return out;
}

// Each new control becomes the event target, replacing any earlier one.
void* Create(void* parent) {
  auto* v = new Viewer{new QWidget(static_cast<QWidget*>(parent))};
  state().viewer = v;
  return v;
}
// Counts every destroy, and clears the event target only when it is this control.
void Destroy(void* c) {
  ++state().destroyed;
  if (state().viewer == c) state().viewer = nullptr;
  delete static_cast<Viewer*>(c);
}
void* Widget(void* c) { return static_cast<Viewer*>(c)->widget; }

// Logs each call before acting on it. Gets for ids not listed return AX_OK with the result
// untouched. Method 15 stores its first argument as the path, 22 clears it, and 54 returns the
// page text.
int32_t Invoke(void*, int32_t dispId, int32_t kind, AxValue* args, int32_t count, AxValue* result) {
  State& s = state();
  s.calls.push_back({dispId, kind, Describe(args, count)});
  if (kind == AX_PROPERTY_PUT && count == 1) {
    if (dispId == 4) s.rotation = static_cast<int>(args[0].integer);
    if (dispId == 5) s.zoom = static_cast<int>(args[0].integer);
    if (dispId == 7) s.tool = Utf8(args[0].text, args[0].length);
    return AX_OK;
  }
  if (kind == AX_PROPERTY_GET && result) {
    switch (dispId) {
      case 3: result->type = AX_I4, result->integer = s.page; return AX_OK;
      // Rotation comes back as a 16-bit integer, while page and zoom come back as 32-bit.
      case 4: result->type = AX_I2, result->integer = s.rotation; return AX_OK;
      case 5: result->type = AX_I4, result->integer = s.zoom; return AX_OK;
      case 7: SetText(result, s.tool); return AX_OK;
      case 13: SetText(result, s.path); return AX_OK;
    }
    return AX_OK;
  }
  if (kind == AX_METHOD) {
    if (dispId == 15 && count >= 1) s.path = Utf8(args[0].text, args[0].length);
    if (dispId == 22) s.path.clear();
    if (dispId == 54 && result) SetText(result, s.pageText);
  }
  return AX_OK;
}

// Argument descriptions indexed by event id; slot 0 and ids outside 1 to 24 give nullptr.
const char* EventSignature(void*, int32_t id) {
  static const char* const kSignatures[25] = {nullptr, "0I", "0I", "", "", "0I0I", "0T0T0I0I", "0I0I", "0T",
                                              "0I", "0I0I0I", "0S", "", "0I0I0I0I", "0I0I0I", "0I0I0I", "0T",
                                              "0S", "", "0I", "0T", "1b0I", "0T", "", "0T0I"};
  return id >= 1 && id <= 24 ? kSignatures[id] : nullptr;
}

void Connect(void* c, AxEventSink sink, void* context) {
  static_cast<Viewer*>(c)->sink = sink;
  static_cast<Viewer*>(c)->context = context;
}

const AxControlClass kClass = {1, Create, Destroy, Widget, Invoke, EventSignature, Connect};

// Does nothing when no control exists or none is connected.
void Raise(int eventId, AxValue* args, int count) {
  Viewer* v = state().viewer;
  if (v && v->sink) v->sink(v->context, eventId, args, count);
}

// Finds the file of the library holding this code with dladdr on one of its own functions; empty
// if that fails.
std::string OwnPath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&OwnPath), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

}  // namespace

// Only MORVANE_CORE_CLASS_ID is served; any other id gets nullptr.
extern "C" __attribute__((visibility("default"))) const AxControlClass* AxGetControlClass(const char* id) {
  return std::strcmp(id, MORVANE_CORE_CLASS_ID) == 0 ? &kClass : nullptr;
}

// Returns 0 when the class id was registered to this library's path, and 1 otherwise.
extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
  return com::RegisterClassLibrary(MORVANE_CORE_CLASS_ID, OwnPath()) ? 0 : 1;
}

RV_API const std::vector<RecordedCall>* RecordingViewer_Calls() { return &state().calls; }
RV_API void RecordingViewer_Clear() { state().calls.clear(); }
// The setters change what the next property get returns and are not logged as calls.
RV_API void RecordingViewer_SetRotation(int q) { state().rotation = q; }
RV_API void RecordingViewer_SetCurrentPage(int p) { state().page = p; }
RV_API void RecordingViewer_SetPageText(const char* t) { state().pageText = t ? t : ""; }
RV_API void RecordingViewer_RaiseInt(int eventId, int value) {
  AxValue a{};
  // Events 11 and 17 carry a 16-bit integer, and every other event a 32-bit one.
  a.type = eventId == 11 || eventId == 17 ? AX_I2 : AX_I4;
  a.integer = value;
  Raise(eventId, &a, 1);
}
RV_API void RecordingViewer_RaiseText(int eventId, const char* text) {
  AxValue a{};
  SetText(&a, text);
  Raise(eventId, &a, 1);
  // Frees the buffer SetText allocated once the sink has returned.
  AxValueClear(&a);
}
RV_API int RecordingViewer_DestroyCount() { return state().destroyed; }
RV_API void RecordingViewer_RaiseWords(int eventId, int words) {
  // Value-initialised, so every integer is 0; with words 0 the sink gets a count of 0.
  std::vector<AxValue> args(static_cast<size_t>(words));
  for (AxValue& a : args) a.type = AX_I4;
  Raise(eventId, args.data(), words);
}
// The by-reference logical starts at -1, and whatever the sink leaves in it is returned, so a test
// sees whether the handler changed it.
RV_API int RecordingViewer_RaiseByRefFlag() {
  AxValue a[2] = {};
  a[0].type = AX_BOOL;
  a[0].byRef = 1;
  a[0].integer = -1;
  a[1].type = AX_I4;
  Raise(21, a, 2);
  return static_cast<int>(a[0].integer);
}
