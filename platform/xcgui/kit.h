// Inside XCGUI.dll: the objects behind the kit's handles.
#pragma once
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win32/win_types.h"

typedef uint32_t HXCGUI;
typedef uint32_t HWINDOW;
typedef uint32_t HELE;
typedef uint32_t HTEMP;
typedef uint32_t HMENUX;
typedef uint32_t HIMAGE;
typedef uint32_t HFONTX;
typedef uint32_t HDRAW;

class QPainter;

namespace kit {

enum class Kind {
  Window,
  ModalWindow,
  MenuWindow,
  Element,
  Button,
  Check,
  Edit,
  ShapeText,
  ShapePicture,
  Slider,
  Tree,
  List,
  AdapterTree,
  AdapterTable,
  AdapterMap,
  Template,
  Menu,
  Image,
  Font,
  Draw,
};

struct Object {
  HXCGUI handle = 0;
  Kind kind;
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
};

// How wide the strip is at an element's border that drags to resize it.
constexpr int kDragGripWidth = 5;

// Registration kinds.
enum { kRegC = 0, kRegC1 = 1, kRegC2 = 2 };

struct Registration {
  int event;
  int kind;
  void* fn;
};

struct Window;

// An element or a window: a widget with handlers.
struct Widgety : Object {
  using Object::Object;
  QPointer<QWidget> widget;
  std::vector<Registration> handlers;
  Window* window = nullptr;  // the window that holds it (itself for windows)
  int id = 0;
  bool HasHandler(int event) const {
    for (const auto& r : handlers)
      if (r.event == event) return true;
    return false;
  }
};

struct Element : Widgety {
  using Widgety::Widgety;
  // Layout sizes: type 0 fixed, 1 fill, 2 auto.
  int widthType = 2, widthValue = 0;
  int heightType = 2, heightValue = 0;
  int minWidth = 0, minHeight = 0;
  int dragBorders = 0;
  QColor textColor;
  QString caption;
  HXCGUI adapter = 0;        // trees and lists
  HXCGUI headerAdapter = 0;  // lists
};

struct Window : Widgety {
  using Widgety::Widgety;
  std::unordered_map<int, HXCGUI> byId;
  std::vector<HXCGUI> elements;
  bool autoClose = false;
  bool escClose = true;
  bool inModal = false;
  int modalResult = 0;
  std::function<void(int)> endModal;
};

// An item template: the cells an item shows, left to right.
struct TemplateCell {
  QString kind;      // "shapetext", "shapepicture", "spacer"
  QString bind;      // column name
  QString picture;   // picture name (shapepicture without bind)
  int width = -1;    // -1: fill
  QString className;
};
struct Template : Object {
  Template() : Object(Kind::Template) {}
  int type = 1;
  int height = 0;  // 0: the view's default
  bool hasItem = false, hasHeader = false;
  std::vector<TemplateCell> item;
  std::vector<TemplateCell> header;
};

struct Image : Object {
  Image() : Object(Kind::Image) {}
  QImage image;
};

struct Font : Object {
  Font() : Object(Kind::Font) {}
  QFont font;
};

struct Draw : Object {
  Draw() : Object(Kind::Draw) {}
  QPainter* painter = nullptr;
  QColor brush = Qt::black;
  int align = 0;
};

// --- handle table -------------------------------------------------------
HXCGUI AddObject(std::unique_ptr<Object> object);
Object* Find(HXCGUI handle);
void RemoveObject(HXCGUI handle);
// Lets events of another widget (a view's viewport) reach the object.
void MapWidget(const QWidget* widget, HXCGUI handle);
template <typename T>
T* FindAs(HXCGUI handle, std::initializer_list<Kind> kinds) {
  Object* o = Find(handle);
  if (!o) return nullptr;
  for (Kind k : kinds)
    if (o->kind == k) return static_cast<T*>(o);
  return nullptr;
}
Element* FindElement(HXCGUI handle);
Window* FindWindow(HXCGUI handle);
Widgety* FindWidgety(HXCGUI handle);
Widgety* ObjectOfWidget(const QWidget* widget);
Window* WindowOfNative(HWND hwnd);

// --- events -------------------------------------------------------------
// Each Raise* calls the handlers of the event in registration order until
// one sets the handled flag; the result tells whether one did.
bool RaiseNoArgs(Widgety* target, int event);
// Event 7, "the pointer rests on the element", raised after the pointer has
// stayed still on it for a moment (not when it only passes over); no button
// pressed on it since it was entered. RestingWidget is the element's widget
// while its handlers run, so that a menu popped there knows it is a hover
// menu.
void RaiseRest(Widgety* target);
QWidget* RestingWidget();
bool RaiseInt(Widgety* target, int event, int value);
bool RaiseIntBool(Widgety* target, int event, int value, BOOL flag);
bool RaiseMouse(Widgety* target, int event, UINT flags, POINT pt);
bool RaisePtr(Widgety* target, int event, void* record);
bool RaiseKey(Widgety* target, int event, uintptr_t key, intptr_t flags);
bool RaiseDraw(Widgety* target, int event, HDRAW draw, void* record);
// Installs the filter that turns Qt events of the widget into kit events.
void WatchWidget(QWidget* widget);

// --- conversions --------------------------------------------------------
QString FromWide(const WCHAR* text, int length = -1);
QColor FromColorRef(COLORREF color, int alpha);
bool EnsureApplication();
// The top-level widget class of kit windows (window.cpp).
QWidget* CreateWindowWidget(Window* window, QWidget* owner);
// Destroys a window with its elements.
void DestroyWindow(HWINDOW handle);

// --- sources (files or an encrypted archive in memory) ------------------
struct Source {
  // A loose file (folder set) or an archive in memory.
  std::string folder;           // UTF-8, for loose files
  QByteArray archive;           // zip bytes
  std::string password;         // archive password
  std::string zipPath;          // archive on disk
  bool isArchive() const { return !archive.isEmpty() || !zipPath.empty(); }
};
std::optional<QByteArray> ReadEntry(const Source& source, const QString& name);
Source FileSource();
Source MemorySource(const void* data, int length, const WCHAR* password);

// --- layouts and templates ---------------------------------------------
HXCGUI LoadLayout(const Source& source, const QString& name, HXCGUI parent);
bool LoadTemplates(const Source& source, const QString& name, int type, HTEMP* first,
                   HTEMP* second);
bool LoadResources(const Source& source, const QString& name);
QImage ResourcePicture(const QString& name);
HIMAGE ResourceImage(const QString& name);

// Applies an element's size settings to its widget.
void ApplySizes(Element* element);
// Widget factories of views (tree.cpp).
QWidget* CreateTreeWidget(Element* element);
QWidget* CreateListWidget(Element* element);
// Tells a tree or list view its element handle.
void SetViewHandle(QWidget* widget, HELE handle);

}  // namespace kit
