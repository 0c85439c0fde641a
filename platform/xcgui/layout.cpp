// Layouts, item templates and resources: our own XML format (see
// resources/ui/README.md), read from loose files or from a zip archive in
// memory whose entries are encrypted with a password.
#include <zip.h>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QXmlStreamReader>
#include <set>

#include "platform/win32/codepage.h"
#include "platform/win32/native/native_window.h"
#include "platform/xcgui/eliding_widgets.h"
#include "platform/xcgui/kit.h"
#include "platform/xcgui/xcgui_exports.h"

namespace kit {

void SetWindowHandle(QWidget* widget, HWINDOW handle);

namespace {

// --- archive and files --------------------------------------------------

std::optional<QByteArray> ReadZip(zip_t* archive, const std::string& name, const std::string& password) {
  // The exact name is tried first, then a case-insensitive match.
  zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) index = zip_name_locate(archive, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
  // Entries over 1 GiB are refused before the buffer is allocated.
  if (st.size > (1u << 30)) return std::nullopt;
  // An empty password opens the entry without decryption.
  zip_file_t* file = password.empty() ? zip_fopen_index(archive, index, 0)
                                      : zip_fopen_index_encrypted(archive, index, 0, password.c_str());
  if (!file) return std::nullopt;
  QByteArray bytes(static_cast<qsizetype>(st.size), '\0');
  zip_int64_t total = 0;
  bool ok = true;
  // Reads until the stated size; a read of zero or an error before that fails the entry.
  while (total < static_cast<zip_int64_t>(st.size)) {
    zip_int64_t n = zip_fread(file, bytes.data() + total, st.size - total);
    if (n <= 0) {
      ok = n == 0 && total == static_cast<zip_int64_t>(st.size);
      break;
    }
    total += n;
  }
  // A wrong password shows at the latest in the checksum at the end.
  char extra;
  // The extra read past the end lets libzip finish the entry, and a negative result there fails
  // it.
  if (ok && zip_fread(file, &extra, 1) < 0) ok = false;
  if (zip_fclose(file) != 0) ok = false;
  if (!ok || total != static_cast<zip_int64_t>(st.size)) return std::nullopt;
  return bytes;
}

// Backslashes become slashes, so Windows-style names work for folders and zip entries alike.
QString NormalName(const QString& name) {
  QString n = name;
  n.replace('\\', '/');
  return n;
}

}  // namespace

std::optional<QByteArray> ReadEntry(const Source& source, const QString& name) {
  // An empty name fails. A relative loose name is joined to folder when one is set; otherwise it
  // is used as is.
  if (name.isEmpty()) return std::nullopt;
  if (!source.isArchive()) {
    QString path = NormalName(name);
    if (QDir::isRelativePath(path) && !source.folder.empty())
      path = QString::fromStdString(source.folder) + "/" + path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = nullptr;
  // The archive is opened anew for every entry and discarded after it, so nothing is kept between
  // reads.
  if (!source.zipPath.empty()) {
    int code = 0;
    archive = zip_open(source.zipPath.c_str(), ZIP_RDONLY, &code);
  } else {
    // The buffer source does not own the bytes, which stay in source.archive for this whole call.
    // zip_open_from_source takes the source only on success, so it is freed here on failure.
    zip_source_t* src = zip_source_buffer_create(source.archive.constData(),
                                                 static_cast<zip_uint64_t>(source.archive.size()), 0, &error);
    if (src) {
      archive = zip_open_from_source(src, ZIP_RDONLY, &error);
      if (!archive) zip_source_free(src);
    }
  }
  zip_error_fini(&error);
  if (!archive) return std::nullopt;
  std::string entry = NormalName(name).toStdString();
  std::optional<QByteArray> bytes = ReadZip(archive, entry, source.password);
  zip_discard(archive);
  return bytes;
}

Source FileSource() { return Source{}; }

Source MemorySource(const void* data, int length, const WCHAR* password) {
  Source s;
  // With no data the archive stays empty, and isArchive is then false unless zipPath is set, so
  // reads go to loose files.
  if (data && length > 0) s.archive = QByteArray(static_cast<const char*>(data), length);
  s.password = password ? win32::Utf16ToGbk(std::u16string_view(password)) : std::string();
  return s;
}

namespace {

// --- a small XML tree ---------------------------------------------------

struct Node {
  QString tag;
  QHash<QString, QString> attrs;
  std::vector<Node> children;
  QString Attr(const char* name, const QString& fallback = QString()) const {
    return attrs.value(QString::fromLatin1(name), fallback);
  }
};

// Tags and attribute names are lowercased and values kept; text nodes are ignored. Each start tag
// pushes a node, and each end tag pops it into its parent, or into root once the stack is empty.
std::optional<Node> ParseXml(const QByteArray& bytes) {
  QXmlStreamReader reader(bytes);
  std::vector<Node> stack;
  std::optional<Node> root;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      Node n;
      n.tag = reader.name().toString().toLower();
      for (const auto& a : reader.attributes()) n.attrs.insert(a.name().toString().toLower(), a.value().toString());
      stack.push_back(std::move(n));
    } else if (reader.isEndElement()) {
      Node n = std::move(stack.back());
      stack.pop_back();
      if (stack.empty()) root = std::move(n);
      else stack.back().children.push_back(std::move(n));
    }
  }
  // Any parse error discards the whole tree.
  if (reader.hasError() || !root) return std::nullopt;
  return root;
}

// --- resources ----------------------------------------------------------

struct Resources {
  // Raw bytes are kept and decoded on each ResourcePicture call. images caches handle values by
  // name.
  QHash<QString, QByteArray> pictures;  // name -> file bytes
  QHash<QString, HIMAGE> images;        // decoded, by name
};
Resources& resources() {
  static Resources r;
  return r;
}

// Keeps the trailing slash, so "ui\main.xml" gives "ui/" and a bare name gives "". Pictures and
// styles then resolve beside the file that names them.
QString Folder(const QString& name) {
  QString n = NormalName(name);
  int slash = n.lastIndexOf('/');
  return slash < 0 ? QString() : n.left(slash + 1);
}

// --- layouts ------------------------------------------------------------

// 0 fixed, 1 fill (grows with the room), 2 auto (its contents' size, less
// when there is no room), 3 rest (whatever room the others leave, none when
// there is none), 4 content (its contents' size, never less).
int SizeType(const QString& v, int* value) {
  // Case-insensitive. "120" gives 0 with value 120, and "fill" gives 1. "auto", or any text that
  // is not a number, gives 2 and leaves value untouched.
  if (v.compare("fill", Qt::CaseInsensitive) == 0) return 1;
  if (v.compare("rest", Qt::CaseInsensitive) == 0) return 3;
  if (v.compare("content", Qt::CaseInsensitive) == 0) return 4;
  bool ok = false;
  int n = v.toInt(&ok);
  if (ok) {
    *value = n;
    return 0;
  }
  return 2;
}

// Four comma-separated numbers go in QMargins order: left, top, right, bottom. Any other count
// reads the whole text as one number, so "4" gives 4 on each side and "1,2" gives 0.
QMargins Margins(const QString& v) {
  QStringList parts = v.split(',', Qt::SkipEmptyParts);
  if (parts.size() == 4)
    return QMargins(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
  int n = v.toInt();
  return QMargins(n, n, n, n);
}

// "center" takes precedence over "right", and "bottom" over "top". "right bottom" gives right and
// bottom; "" gives left and vertical centre.
Qt::Alignment Alignment(const QString& v) {
  Qt::Alignment a;
  QString s = v.toLower();
  if (s.contains("center")) a |= Qt::AlignHCenter;
  else if (s.contains("right")) a |= Qt::AlignRight;
  else a |= Qt::AlignLeft;
  if (s.contains("bottom")) a |= Qt::AlignBottom;
  else if (s.contains("top")) a |= Qt::AlignTop;
  else a |= Qt::AlignVCenter;
  return a;
}

class Builder {
 public:
  // source_ is a reference: the Source must outlive the Builder, as it does inside LoadLayout.
  Builder(const Source& source, QString folder) : source_(source), folder_(std::move(folder)) {}
  // Handles in creation order: an element comes before its children, so the first one is the
  // outermost element.
  std::vector<HXCGUI> created;
  // Must be set before Build, which stores it in each element and adds to its elements and byId.
  Window* window = nullptr;

  bool Build(const Node& node, QWidget* parent, QBoxLayout* parentBox);
  bool Fill(const Node& node, QWidget* container);

 private:
  const Source& source_;
  QString folder_;
};

QBoxLayout* MakeBox(const Node& node, QWidget* container) {
  // Vertical unless direction is "horizontal"; padding and spacing default to 0.
  bool horizontal = node.Attr("direction").compare("horizontal", Qt::CaseInsensitive) == 0;
  auto* box = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, container);
  box->setContentsMargins(Margins(node.Attr("padding", "0")));
  box->setSpacing(node.Attr("spacing", "0").toInt());
  return box;
}

bool Builder::Fill(const Node& node, QWidget* container) {
  QBoxLayout* box = MakeBox(node, container);
  // Stops at the first child that fails. Elements already built stay in created for the caller to
  // discard.
  for (const Node& child : node.children)
    if (!Build(child, container, box)) return false;
  return true;
}

bool Builder::Build(const Node& node, QWidget* parent, QBoxLayout* parentBox) {
  static const QHash<QString, Kind> kinds = {
      {"layout", Kind::Element}, {"element", Kind::Element}, {"button", Kind::Button},
      {"check", Kind::Check}, {"edit", Kind::Edit}, {"shapetext", Kind::ShapeText},
      {"shapepicture", Kind::ShapePicture}, {"slider", Kind::Slider}, {"tree", Kind::Tree},
      {"list", Kind::List}, {"spacer", Kind::Element}};
  auto found = kinds.find(node.tag);
  if (found == kinds.end()) return false;
  Kind kind = found.value();
  // A spacer creates no element: a negative or missing size stretches, any other size is a fixed
  // gap. A spacer with children fails.
  if (node.tag == "spacer") {
    int size = node.Attr("size", "-1").toInt();
    if (size < 0) parentBox->addStretch(1);
    else parentBox->addSpacing(size);
    return node.children.empty();
  }
  bool container = kind == Kind::Element;
  // Only element and layout tags may hold children.
  if (!container && !node.children.empty()) return false;

  auto element = std::make_unique<Element>(kind);
  element->window = window;
  element->id = node.Attr("id", "0").toInt();
  element->caption = node.Attr("caption");
  QWidget* w = nullptr;
  switch (kind) {
    case Kind::Element: w = new QWidget(parent); break;
    case Kind::Button: {
      auto* b = new xcgui::ElidingButton(element->caption, parent);
      b->setFocusPolicy(Qt::NoFocus);
      w = b;
      break;
    }
    case Kind::Check: w = new QCheckBox(element->caption, parent); break;
    case Kind::Edit:
      // Attributes must be exactly "true"; "True" or "1" count as false.
      if (node.Attr("multiline") == "true") {
        auto* e = new QPlainTextEdit(element->caption, parent);
        e->setLineWrapMode(node.Attr("wrap") == "true" ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        e->setReadOnly(node.Attr("readonly") == "true");
        w = e;
      } else {
        auto* e = new QLineEdit(element->caption, parent);
        e->setReadOnly(node.Attr("readonly") == "true");
        w = e;
      }
      break;
    case Kind::ShapeText: {
      auto* l = new xcgui::ElidingLabel(element->caption, parent);
      l->setWordWrap(node.Attr("wrap") == "true");
      l->setAlignment(Alignment(node.Attr("align")));
      l->setTextFormat(Qt::PlainText);
      w = l;
      break;
    }
    case Kind::ShapePicture: {
      auto* l = new QLabel(parent);
      l->setAlignment(Qt::AlignCenter);
      w = l;
      break;
    }
    case Kind::Slider: {
      auto* s = new QSlider(node.Attr("orientation") == "vertical" ? Qt::Vertical : Qt::Horizontal, parent);
      s->setRange(0, node.Attr("range", "100").toInt());
      // Dragged with the mouse only: once used, a slider must not keep the
      // keyboard, or Home and End would set it instead of paging.
      s->setFocusPolicy(Qt::NoFocus);
      w = s;
      break;
    }
    case Kind::Tree: w = CreateTreeWidget(element.get()); break;
    case Kind::List: w = CreateListWidget(element.get()); break;
    default: return false;
  }
  if (!w) return false;
  // The tree and list factories take no parent argument, so their widgets are parented here.
  if (w->parentWidget() != parent) w->setParent(parent);
  element->widget = w;
  QString pictureName = node.Attr("picture");
  if (!pictureName.isEmpty()) {
    // A picture of the loaded resources takes precedence. Otherwise the picture is read from the
    // layout's folder in the same source.
    QImage picture = ResourcePicture(pictureName);
    if (picture.isNull()) {
      if (auto bytes = ReadEntry(source_, folder_ + pictureName)) picture.loadFromData(*bytes);
    }
    if (!picture.isNull()) {
      if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setIcon(QIcon(QPixmap::fromImage(picture)));
      // Only a shape picture shows the image as its pixmap; buttons use it as their icon.
      if (auto* l = qobject_cast<QLabel*>(w); l && kind == Kind::ShapePicture) {
        l->setPixmap(QPixmap::fromImage(picture));
        l->setScaledContents(node.Attr("stretch") == "true");
      }
    }
  }
  if (node.attrs.contains("class")) w->setProperty("class", node.Attr("class"));
  if (node.attrs.contains("name")) w->setObjectName(node.Attr("name"));
  if (node.attrs.contains("tooltip")) w->setToolTip(node.Attr("tooltip"));
  element->widthType = SizeType(node.Attr("width", "auto"), &element->widthValue);
  element->heightType = SizeType(node.Attr("height", "auto"), &element->heightValue);
  element->minWidth = node.Attr("minwidth", "0").toInt();
  element->minHeight = node.Attr("minheight", "0").toInt();

  int id = element->id;
  Element* raw = element.get();
  // The handle table now owns the element; raw stays valid for ApplySizes below.
  HXCGUI handle = AddObject(std::move(element));
  created.push_back(handle);
  SetViewHandle(w, handle);
  window->elements.push_back(handle);
  if (id > 0) {
    // A duplicate id fails the whole load. The element is already in created and elements, so the
    // caller's cleanup removes it, while the earlier element keeps its id.
    if (window->byId.count(id)) return false;  // ids are unique in a window
    window->byId[id] = handle;
  }
  native::RegisterWindow(w);
  WatchWidget(w);
  if (parentBox) parentBox->addWidget(w);
  ApplySizes(raw);
  if (node.Attr("visible") == "false") w->setVisible(false);
  // Children are built after their container is registered and placed, so their handles follow it
  // in created.
  if (container && !Fill(node, w)) return false;
  return true;
}

// Removes only handle-table entries. The widgets go when the caller deletes the outermost widget,
// which takes its Qt children with it.
void Discard(const std::vector<HXCGUI>& handles) {
  for (HXCGUI h : handles) RemoveObject(h);
}

bool IsWindowTag(const QString& tag) { return tag == "window" || tag == "modalwindow"; }

// A window opens at its layout size, centred in the screen's free area. On
// a screen too small for it (with the title bar a window manager adds) it
// opens maximised instead, and its minimum size never exceeds the screen.
void PlaceOnScreen(QWidget* widget, const QRect& area) {
  const int kFrameHeight = 40;
  // 40 pixels are reserved for the title bar. expandedTo keeps the minimum from going negative on
  // an area less than 40 high. Example: a 1280x720 area cuts a minimum of 800x800 to 800x680.
  widget->setMinimumSize(widget->minimumSize().boundedTo(area.size() - QSize(0, kFrameHeight)).expandedTo(QSize(0, 0)));
  // Example: a 1000x700 layout in that area fails the test, since 700 + 40 > 720, so the window
  // fills the area and is maximised.
  if (widget->width() > area.width() || widget->height() + kFrameHeight > area.height()) {
    widget->setGeometry(area);
    widget->setWindowState(widget->windowState() | Qt::WindowMaximized);
    return;
  }
  widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
}

}  // namespace

HXCGUI LoadLayout(const Source& source, const QString& name, HXCGUI parent) {
  // Widgets need the Qt application, so nothing loads without it.
  if (!EnsureApplication()) return 0;
  std::optional<QByteArray> bytes = ReadEntry(source, name);
  if (!bytes) return 0;
  std::optional<Node> root = ParseXml(*bytes);
  if (!root) return 0;
  Widgety* parentObject = FindWidgety(parent);
  // A nonzero parent must exist. A zero parent is allowed only for window layouts, as an element
  // layout checks again below.
  if (parent && !parentObject) return 0;

  if (IsWindowTag(root->tag)) {
    auto window = std::make_unique<Window>(root->tag == "modalwindow" ? Kind::ModalWindow : Kind::Window);
    Window* w = window.get();
    // A window's window points to itself, so its elements and lookups share one path.
    w->window = w;
    // Dialogs are owned by the top-level window of the parent, not by the parent element itself.
    QWidget* owner = parentObject && parentObject->widget ? parentObject->widget->window() : nullptr;
    QWidget* widget = CreateWindowWidget(w, owner);
    widget->setWindowTitle(root->Attr("caption"));
    if (root->attrs.contains("class")) widget->setProperty("class", root->Attr("class"));
    // A window with no width or height attribute opens at 600x400.
    widget->resize(root->Attr("width", "600").toInt(), root->Attr("height", "400").toInt());
    widget->setMinimumSize(root->Attr("minwidth", "0").toInt(), root->Attr("minheight", "0").toInt());
    HWINDOW handle = AddObject(std::move(window));
    SetWindowHandle(widget, handle);
    native::RegisterWindow(widget);
    Builder builder(source, Folder(name));
    builder.window = w;
    // On failure, element handles and the window handle are removed, and deleting the widget also
    // deletes every child widget.
    if (!builder.Fill(*root, widget)) {
      Discard(builder.created);
      RemoveObject(handle);
      delete widget;
      return 0;
    }
    // As a Windows window: the program may size it below its contents.
    if (widget->layout()) widget->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // Set again after building, so the declared minimum holds before PlaceOnScreen may cut it to
    // the screen.
    widget->setMinimumSize(root->Attr("minwidth", "0").toInt(), root->Attr("minheight", "0").toInt());
    // Dialogs open centred over their owner, other windows on the screen.
    QRect area = owner ? owner->geometry() : QRect();
    if (!owner)
      if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
    if (!owner && area.isValid()) PlaceOnScreen(widget, area);
    else if (area.isValid()) widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
    return handle;
  }
  // An element layout goes into a parent element of a window.
  if (!parentObject || !parentObject->widget || !parentObject->window) return 0;
  QWidget* host = parentObject->widget;
  auto* box = qobject_cast<QBoxLayout*>(host->layout());
  // A host without a box layout gets a vertical one, so the new element is laid out.
  if (!box) box = new QBoxLayout(QBoxLayout::TopToBottom, host);
  Builder builder(source, Folder(name));
  builder.window = parentObject->window;
  // Remembers the count, so on failure exactly this load's handles, appended at the end, are
  // dropped.
  size_t before = builder.window->elements.size();
  if (!builder.Build(*root, host, box)) {
    // Take back what was added.
    Window* w = builder.window;
    for (HXCGUI h : builder.created) {
      Element* e = FindElement(h);
      // An id is removed only while it maps to this load's handle, so an earlier element that kept
      // its id after a duplicate stays reachable.
      if (e && e->id > 0 && w->byId.count(e->id) && w->byId[e->id] == h) w->byId.erase(e->id);
    }
    QWidget* first = nullptr;
    // The first handle is the outermost new element. Deleting its widget removes every widget this
    // load made.
    if (!builder.created.empty())
      if (Element* e = FindElement(builder.created.front())) first = e->widget;
    w->elements.resize(before);
    Discard(builder.created);
    delete first;
    return 0;
  }
  // The outermost element's handle. A spacer root succeeds but creates nothing, and then gives 0.
  return builder.created.empty() ? 0 : builder.created.front();
}

namespace {

// Only shapetext, shapepicture and spacer cells are allowed; any other tag fails the template. A
// numeric width is fixed, anything else is -1 (fill): "auto" gives -1.
std::optional<std::vector<TemplateCell>> Cells(const Node& node) {
  std::vector<TemplateCell> cells;
  for (const Node& c : node.children) {
    if (c.tag != "shapetext" && c.tag != "shapepicture" && c.tag != "spacer") return std::nullopt;
    TemplateCell cell;
    cell.kind = c.tag;
    cell.bind = c.Attr("bind");
    cell.picture = c.Attr("picture");
    cell.className = c.Attr("class");
    int value = 0;
    cell.width = SizeType(c.Attr("width", "fill"), &value) == 0 ? value : -1;
    cells.push_back(cell);
  }
  return cells;
}

}  // namespace

bool LoadTemplates(const Source& source, const QString& name, int type, HTEMP* first, HTEMP* second) {
  if (first) *first = 0;
  if (second) *second = 0;
  std::optional<QByteArray> bytes = ReadEntry(source, name);
  if (!bytes) return false;
  std::optional<Node> root = ParseXml(*bytes);
  if (!root || root->tag != "template") return false;
  auto whole = std::make_unique<Template>();
  whole->type = type;
  // The root's height, replaced by an item part's own height when it has one.
  whole->height = root->Attr("height", "0").toInt();
  bool hasParts = false;
  // Later item or header parts replace earlier ones, and other tags are skipped.
  for (const Node& part : root->children) {
    if (part.tag == "item" || part.tag == "header") {
      auto cells = Cells(part);
      if (!cells) return false;
      hasParts = true;
      if (part.tag == "item") {
        whole->item = *cells;
        whole->hasItem = true;
        if (part.attrs.contains("height")) whole->height = part.Attr("height").toInt();
      } else {
        whole->header = *cells;
        whole->hasHeader = true;
      }
    }
  }
  // Without any part, the root's own children are the item cells.
  if (!hasParts) {
    auto cells = Cells(*root);
    if (!cells) return false;
    whole->item = *cells;
    whole->hasItem = true;
  }
  // With second requested, the load makes two templates, header-only and item-only, that each copy
  // the type and height. first may be null and then only the item one is made.
  if (second) {
    // Two templates: the header part first, the item part second.
    auto header = std::make_unique<Template>(*whole);
    header->hasItem = false;
    header->item.clear();
    auto item = std::make_unique<Template>(*whole);
    item->hasHeader = false;
    item->header.clear();
    if (first) *first = AddObject(std::move(header));
    *second = AddObject(std::move(item));
    return true;
  }
  // A single template keeps both the item and the header part.
  if (first) *first = AddObject(std::move(whole));
  return true;
}

bool LoadResources(const Source& source, const QString& name) {
  if (!EnsureApplication()) return false;
  // All or nothing: a missing file or an unknown tag fails before the shared tables or the style
  // sheet change.
  std::optional<QByteArray> bytes = ReadEntry(source, name);
  if (!bytes) return false;
  std::optional<Node> root = ParseXml(*bytes);
  if (!root || root->tag != "resource") return false;
  QString folder = Folder(name);
  QHash<QString, QByteArray> pictures;
  QString style;
  for (const Node& n : root->children) {
    if (n.tag == "picture") {
      // The file attribute defaults to the picture's name.
      auto data = ReadEntry(source, folder + n.Attr("file", n.Attr("name")));
      if (!data) return false;
      pictures.insert(n.Attr("name"), *data);
    } else if (n.tag == "style") {
      auto data = ReadEntry(source, folder + n.Attr("file"));
      if (!data) return false;
      // Styles are joined in document order.
      style += QString::fromUtf8(*data);
    } else {
      return false;
    }
  }
  Resources& r = resources();
  for (auto it = pictures.begin(); it != pictures.end(); ++it) {
    r.pictures.insert(it.key(), it.value());
    // A cached handle for a replaced name is dropped, so XRes_GetImage decodes the new bytes. The
    // old Image stays in the handle table.
    r.images.remove(it.key());
  }
  // The application's style sheet is replaced, not merged, and only when the resource has styles.
  if (!style.isEmpty()) qApp->setStyleSheet(style);
  return true;
}

QImage ResourcePicture(const QString& name) {
  auto found = resources().pictures.constFind(name);
  if (found == resources().pictures.constEnd()) return QImage();
  QImage image;
  // Decoded anew on each call: an unknown name or undecodable bytes give a null image.
  image.loadFromData(found.value());
  return image;
}

HIMAGE ResourceImage(const QString& name) {
  Resources& r = resources();
  HIMAGE cached = r.images.value(name, 0);
  // A cached handle is reused while the table still holds it; after removal a new Image is made.
  if (cached && Find(cached)) return cached;
  QImage picture = ResourcePicture(name);
  if (picture.isNull()) return 0;
  auto image = std::make_unique<Image>();
  image->image = picture;
  HIMAGE h = AddObject(std::move(image));
  r.images.insert(name, h);
  return h;
}

}  // namespace kit

using namespace kit;

namespace {

Source ZipFileSource(const WCHAR* zipFile, const WCHAR* password) {
  Source s;
  // Goes through the program's GBK to the UTF-8 path zip_open gets, with backslashes turned into
  // slashes. A null name gives an empty path.
  s.zipPath = win32::GbkToUtf8(win32::Utf16ToGbk(std::u16string_view(zipFile ? zipFile : u"")));
  for (char& c : s.zipPath)
    if (c == '\\') c = '/';
  s.password = password ? win32::Utf16ToGbk(std::u16string_view(password)) : std::string();
  return s;
}

}  // namespace

XC_EXPORT BOOL XC_LoadResource(const WCHAR* fileName) {
  return LoadResources(FileSource(), FromWide(fileName)) ? TRUE : FALSE;
}

XC_EXPORT BOOL XC_LoadResourceZip(const WCHAR* zipFile, const WCHAR* fileName, const WCHAR* password) {
  // An empty path would leave the source reading loose files, so it fails here.
  if (!zipFile || !*zipFile) return FALSE;
  return LoadResources(ZipFileSource(zipFile, password), FromWide(fileName)) ? TRUE : FALSE;
}

XC_EXPORT BOOL XC_LoadResourceZipMem(const void* data, int length, const WCHAR* fileName,
                                     const WCHAR* password) {
  // Without bytes the source would fall back to loose files, so it fails here.
  if (!data || length <= 0) return FALSE;
  return LoadResources(MemorySource(data, length, password), FromWide(fileName)) ? TRUE : FALSE;
}

XC_EXPORT HXCGUI XC_LoadLayout(const WCHAR* fileName, HXCGUI parent) {
  return LoadLayout(FileSource(), FromWide(fileName), parent);
}

XC_EXPORT HXCGUI XC_LoadLayoutZipMem(const void* data, int length, const WCHAR* fileName,
                                     const WCHAR* password, HXCGUI parent) {
  if (!data || length <= 0) return 0;
  return LoadLayout(MemorySource(data, length, password), FromWide(fileName), parent);
}

XC_EXPORT HXCGUI XC_GetObjectByID(HWINDOW hWindow, int id) {
  Window* w = FindWindow(hWindow);
  if (!w) return 0;
  auto found = w->byId.find(id);
  // An unknown window or id gives 0.
  return found == w->byId.end() ? 0 : found->second;
}

XC_EXPORT HIMAGE XRes_GetImage(const WCHAR* name) { return ResourceImage(FromWide(name)); }

XC_EXPORT HTEMP XTemp_Load(int type, const WCHAR* fileName) {
  HTEMP t = 0;
  // The result is ignored: t stays 0 on any failure.
  LoadTemplates(FileSource(), FromWide(fileName), type, &t, nullptr);
  return t;
}

XC_EXPORT BOOL XTemp_LoadEx(int type, const WCHAR* fileName, HTEMP* outFirst, HTEMP* outSecond) {
  // The dummy always asks for the split form, so outFirst gets the header-only template even when
  // the caller passes no second.
  HTEMP dummy = 0;
  return LoadTemplates(FileSource(), FromWide(fileName), type, outFirst, outSecond ? outSecond : &dummy)
             ? TRUE
             : FALSE;
}

XC_EXPORT HTEMP XTemp_LoadZipMem(int type, const void* data, int length, const WCHAR* fileName,
                                 const WCHAR* password) {
  if (!data || length <= 0) return 0;
  HTEMP t = 0;
  LoadTemplates(MemorySource(data, length, password), FromWide(fileName), type, &t, nullptr);
  return t;
}

XC_EXPORT BOOL XTemp_LoadZipMemEx(int type, const void* data, int length, const WCHAR* fileName,
                                  const WCHAR* password, HTEMP* outFirst, HTEMP* outSecond) {
  // Both outputs are zeroed before the argument check, since LoadTemplates, which zeroes them too,
  // is not reached on bad input.
  if (outFirst) *outFirst = 0;
  if (outSecond) *outSecond = 0;
  if (!data || length <= 0) return FALSE;
  HTEMP dummy = 0;
  return LoadTemplates(MemorySource(data, length, password), FromWide(fileName), type, outFirst,
                       outSecond ? outSecond : &dummy)
             ? TRUE
             : FALSE;
}
