// Trees and lists over the kit's adapters. The views are model-based: the
// adapters hold the items, a QAbstractItemModel shows them, and a change of
// an adapter resets its models once, after the calls that filled it, so
// thousands of items fill and scroll smoothly.
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <unordered_map>

#include "platform/xcgui/kit.h"
#include "platform/xcgui/xcgui_exports.h"
#include "platform/xcgui/xcgui_testing.h"

namespace kit {

int CopyText(const QString& text, WCHAR* out, int size);

namespace {

// Every failed text lookup returns this, so callers always get a valid nul-terminated pointer and
// never null.
const WCHAR kEmpty[] = u"";

class AdapterModel;

// The base of the three adapters. models lists the views' models bound to it, and resetPending
// marks a reset already scheduled, so many changes in a row cost only one reset.
struct Adapter : Object {
  using Object::Object;
  std::vector<QPointer<AdapterModel>> models;
  bool resetPending = false;
  void Changed();
  void Flush();
};

// Column lookups by the caller's text without copying it.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
};

struct Columns {
  std::vector<std::u16string> names;
  std::unordered_map<std::u16string, int, TextHash, std::equal_to<>> index;
  // Adding a name already present returns its old index, and null counts as the empty name: adding
  // a, b, a returns 0, 1, 0.
  int Add(const WCHAR* name) {
    std::u16string n(name ? name : u"");
    auto found = index.find(n);
    if (found != index.end()) return found->second;
    int i = static_cast<int>(names.size());
    names.push_back(n);
    index.emplace(n, i);
    return i;
  }
  int Find(const WCHAR* name) const {
    // A null name finds nothing, which callers turn into empty text or failure.
    if (!name) return -1;
    auto found = index.find(std::u16string_view(name));
    return found == index.end() ? -1 : found->second;
  }
  int Find(const QString& name) const {
    // This overload builds a std::u16string for the lookup.
    auto found = index.find(name.toStdU16String());
    return found == index.end() ? -1 : found->second;
  }
};

struct TreeItem {
  // parent is an item id, 0 for top level. row is the item's index among its parent's children and
  // is handed to Qt in every index, so inserts must renumber it.
  int parent = 0;
  int row = 0;
  std::vector<int> children;
  std::vector<std::u16string> cells;
};

struct TreeAdapter : Adapter {
  TreeAdapter() : Adapter(Kind::AdapterTree) { items.emplace_back(); }
  Columns columns;
  std::vector<TreeItem> items;  // by id; 0 is the root
  // The root is excluded: it has no cells to read or write, though it can still be a parent.
  bool Valid(int id) const { return id > 0 && id < static_cast<int>(items.size()); }
  const WCHAR* Text(int id, int column) const {
    if (!Valid(id) || column < 0) return kEmpty;
    const auto& cells = items[id].cells;
    // The pointer points into the stored cell, so callers must use it before that cell or the item
    // list changes.
    return column < static_cast<int>(cells.size()) ? reinterpret_cast<const WCHAR*>(cells[column].c_str()) : kEmpty;
  }
};

struct TableAdapter : Adapter {
  TableAdapter() : Adapter(Kind::AdapterTable) {}
  Columns columns;
  // Rows are indexed by position. A row is shorter than the column list when columns were added
  // after it, and Text reads missing cells as empty.
  std::vector<std::vector<std::u16string>> rows;
  const WCHAR* Text(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0) return kEmpty;
    const auto& cells = rows[row];
    return column < static_cast<int>(cells.size()) ? reinterpret_cast<const WCHAR*>(cells[column].c_str()) : kEmpty;
  }
};

struct MapAdapter : Adapter {
  MapAdapter() : Adapter(Kind::AdapterMap) {}
  QHash<QString, QString> values;
};

class AdapterModel : public QAbstractItemModel {
 public:
  using QAbstractItemModel::QAbstractItemModel;
  // Both are handles rather than pointers, so after an adapter is removed the lookups just fail
  // and the model shows nothing.
  HXCGUI adapter = 0;
  HXCGUI header = 0;  // lists: the header adapter
  std::function<void()> afterReset;
  // Every reset, deferred or forced, calls afterReset, which the views use to restore state that a
  // reset discards.
  void Reset() {
    beginResetModel();
    endResetModel();
    if (afterReset) afterReset();
  }
};

class TreeModel : public AdapterModel {
 public:
  using AdapterModel::AdapterModel;
  TreeAdapter* Tree() const { return FindAs<TreeAdapter>(adapter, {Kind::AdapterTree}); }
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    TreeAdapter* t = Tree();
    if (!t || column != 0) return QModelIndex();
    // internalId carries the item id; an invalid parent means the root, id 0.
    int pid = parent.isValid() ? static_cast<int>(parent.internalId()) : 0;
    if (pid < 0 || pid >= static_cast<int>(t->items.size())) return QModelIndex();
    const auto& children = t->items[pid].children;
    if (row < 0 || row >= static_cast<int>(children.size())) return QModelIndex();
    // Each index stores the child's item id, so the views and kit events read the id straight from
    // the index.
    return createIndex(row, 0, static_cast<quintptr>(children[row]));
  }
  QModelIndex parent(const QModelIndex& child) const override {
    TreeAdapter* t = Tree();
    if (!t || !child.isValid()) return QModelIndex();
    int id = static_cast<int>(child.internalId());
    if (!t->Valid(id)) return QModelIndex();
    int p = t->items[id].parent;
    if (p == 0) return QModelIndex();
    // The parent's index is built from its row among its own siblings, which is why inserts keep
    // rows current.
    return createIndex(t->items[p].row, 0, static_cast<quintptr>(p));
  }
  int rowCount(const QModelIndex& parent) const override {
    TreeAdapter* t = Tree();
    // Only column 0 has children, matching the single column.
    if (!t || parent.column() > 0) return 0;
    int pid = parent.isValid() ? static_cast<int>(parent.internalId()) : 0;
    return static_cast<int>(t->items[pid].children.size());
  }
  int columnCount(const QModelIndex&) const override { return 1; }
  bool hasChildren(const QModelIndex& parent) const override { return rowCount(parent) > 0; }
  QVariant data(const QModelIndex& index, int role) const override {
    TreeAdapter* t = Tree();
    if (!t || !index.isValid() || role != Qt::DisplayRole) return QVariant();
    return QString::fromUtf16(t->Text(static_cast<int>(index.internalId()), 0));
  }
  QModelIndex IndexOf(int id) const {
    TreeAdapter* t = Tree();
    if (!t || !t->Valid(id)) return QModelIndex();
    return createIndex(t->items[id].row, 0, static_cast<quintptr>(id));
  }
};

class ListModel : public AdapterModel {
 public:
  using AdapterModel::AdapterModel;
  std::vector<int> widths;
  Template* itemTemplate = nullptr;
  Template* headerTemplate = nullptr;
  TableAdapter* Table() const { return FindAs<TableAdapter>(adapter, {Kind::AdapterTable}); }
  // Once the list has columns of its own from XList_AddColumn, their count wins; otherwise every
  // adapter column shows.
  int Columns() const {
    if (!widths.empty()) return static_cast<int>(widths.size());
    TableAdapter* t = Table();
    return t ? static_cast<int>(t->columns.names.size()) : 0;
  }
  // With an item template, view column i shows the adapter column named by the template's i-th
  // item cell: cells bound to size and then name put size in column 0. Columns past the template,
  // or all columns without one, show the adapter column at the same index. An unknown name gives
  // -1, which reads as empty text.
  int AdapterColumn(int column) const {
    TableAdapter* t = Table();
    if (!t) return -1;
    if (itemTemplate && column < static_cast<int>(itemTemplate->item.size()))
      return t->columns.Find(itemTemplate->item[column].bind);
    return column < static_cast<int>(t->columns.names.size()) ? column : -1;
  }
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    // Rows are flat, so a valid parent or an out-of-range cell gives an invalid index.
    if (parent.isValid() || row < 0 || row >= rowCount(QModelIndex()) || column < 0 || column >= Columns())
      return QModelIndex();
    return createIndex(row, column);
  }
  QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
  int rowCount(const QModelIndex& parent) const override {
    TableAdapter* t = Table();
    return !t || parent.isValid() ? 0 : static_cast<int>(t->rows.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Columns(); }
  QVariant data(const QModelIndex& index, int role) const override {
    TableAdapter* t = Table();
    if (!t || !index.isValid() || role != Qt::DisplayRole) return QVariant();
    return QString::fromUtf16(t->Text(index.row(), AdapterColumn(index.column())));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // The key comes from the header template's cell bind, or else from the adapter's column name.
    // A bound map adapter translates it, and with no matching entry the key itself shows: key name
    // with a map entry name to File shows File.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    auto* map = FindAs<MapAdapter>(header, {Kind::AdapterMap});
    QString key;
    if (headerTemplate && section < static_cast<int>(headerTemplate->header.size()))
      key = headerTemplate->header[section].bind;
    else if (TableAdapter* t = Table(); t && section < static_cast<int>(t->columns.names.size()))
      key = QString::fromStdU16String(t->columns.names[section]);
    if (map && map->values.contains(key)) return map->values.value(key);
    return key;
  }
};

void Adapter::Changed() {
  // A zero-delay timer fires after control returns to the event loop, so every change made before
  // then costs one reset. The lambda captures the handle and not this, so an adapter removed in
  // between is simply not found.
  if (resetPending) return;
  bool bound = false;
  for (auto& m : models)
    if (m) bound = true;
  // With no live model there is nothing to reset, and resetPending stays false.
  if (!bound) return;
  resetPending = true;
  HXCGUI h = handle;
  QTimer::singleShot(0, qApp, [h]() {
    if (auto* a = dynamic_cast<Adapter*>(Find(h))) a->Flush();
  });
}

void Adapter::Flush() {
  if (!resetPending) return;
  // The flag is cleared before the resets, so a change made from afterReset schedules a fresh
  // reset.
  resetPending = false;
  for (auto& m : models)
    if (m && (m->adapter == handle || m->header == handle)) m->Reset();
}

void Bind(AdapterModel* model, HXCGUI adapterHandle) {
  // The model leaves its old adapter's list, so that adapter's changes stop resetting it. The new
  // handle may be 0 or unknown, which leaves the model empty; the reset happens at once.
  if (auto* old = dynamic_cast<Adapter*>(Find(model->adapter))) {
    auto& ms = old->models;
    ms.erase(std::remove(ms.begin(), ms.end(), QPointer<AdapterModel>(model)), ms.end());
  }
  model->adapter = adapterHandle;
  if (auto* a = dynamic_cast<Adapter*>(Find(adapterHandle))) a->models.push_back(model);
  model->Reset();
}

// --- tree view ------------------------------------------------------------

class TreeView : public QTreeView {
 public:
  HELE handle = 0;
  TreeModel* model = nullptr;
  int itemHeight = 25;
  bool expandAllByDefault = false;
  // Kept across resets and applied again by ApplyExpansion after each one.
  std::unordered_map<int, bool> expanded;  // the user's and the program's choices
  std::unordered_map<int, HTEMP> templates;  // items that got their template
  HTEMP defaultTemplate = 0;
  // Set while the code itself expands or collapses, so the expand and collapse handlers neither
  // record the change nor raise the toggle event.
  bool applying = false;

  // The default for all items goes first, then each remembered choice on top of it.
  void ApplyExpansion() {
    applying = true;
    if (expandAllByDefault) expandAll();
    else collapseAll();
    for (auto [id, open] : expanded) setExpanded(model->IndexOf(id), open);
    applying = false;
  }
  void DropTemplates() {
    // The map is taken out before raising, so painting started from a handler finds no templates
    // and TemplateOf asks again. Each item that had one gets event 123, with depth 0 and the
    // default height.
    auto items = std::move(templates);
    templates.clear();
    Element* e = FindElement(handle);
    for (auto [id, t] : items) {
      XTreeItemRecordLocal record{id, 0, itemHeight, itemHeight, 0, t};
      RaisePtr(e, 123, &record);
    }
  }
  // Gives an item its template the first time it is drawn.
  HTEMP TemplateOf(int id, int depth) {
    // An item is asked only once until DropTemplates. The default is stored before raising, so a
    // paint reached from inside a handler finds an entry and raises nothing more.
    auto found = templates.find(id);
    if (found != templates.end()) return found->second;
    templates[id] = defaultTemplate;
    Element* e = FindElement(handle);
    XTreeItemRecordLocal record{id, depth, itemHeight, itemHeight, 0, defaultTemplate};
    RaisePtr(e, 121, &record);
    // A handler may replace hTemp; anything other than the default or an existing template falls
    // back to the default.
    if (record.hTemp != defaultTemplate && !FindAs<Template>(record.hTemp, {Kind::Template}))
      record.hTemp = defaultTemplate;
    templates[id] = record.hTemp;
    RaisePtr(e, 122, &record);
    RaisePtr(e, 124, &record);
    return record.hTemp;
  }
  // Handlers receive this record through a pointer, so its field order and types are what they
  // read; hTemp is read back after event 121.
  struct XTreeItemRecordLocal {
    int itemId, depth, height, selectedHeight, state;
    HTEMP hTemp;
  };
};

// Draws an item by its template: cells left to right, each showing its
// column (or picture); without a template, the item's text.
void PaintCells(QPainter* painter, QRect rect, const std::vector<TemplateCell>& cells,
                const std::function<QString(const QString&)>& text, const QPalette& palette, bool selected) {
  // Cells with a width of 0 or more keep it, and negative widths share what is left equally. For
  // example, 300 pixels with cells of 100, -1 and -1 gives each fill 100; if the fixed cells
  // already exceed the rect, fills get 0.
  int fixed = 0, fills = 0;
  for (const auto& c : cells) {
    if (c.width >= 0) fixed += c.width;
    else ++fills;
  }
  int fillWidth = fills ? std::max(0, (rect.width() - fixed) / fills) : 0;
  int x = rect.left();
  painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  for (const auto& c : cells) {
    int w = c.width >= 0 ? c.width : fillWidth;
    QRect r(x, rect.top(), w, rect.height());
    // Text is elided to the cell width less 2 pixels of padding on each side. Pictures keep their
    // aspect ratio, sit at the left and are centred vertically, and other kinds only take up their
    // width.
    if (c.kind == "shapetext") {
      QString s = text(c.bind);
      painter->drawText(r.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        painter->fontMetrics().elidedText(s, Qt::ElideRight, std::max(0, w - 4)));
    } else if (c.kind == "shapepicture") {
      QImage picture = ResourcePicture(c.picture);
      if (!picture.isNull()) {
        QSize s = picture.size().scaled(r.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRect(QPoint(r.left(), r.top() + (r.height() - s.height()) / 2), s), picture);
      }
    }
    x += w;
  }
}

class TreeDelegate : public QStyledItemDelegate {
 public:
  TreeDelegate(TreeView* view) : QStyledItemDelegate(view), view_(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TreeAdapter* t = view_->model->Tree();
    int id = static_cast<int>(index.internalId());
    int depth = 0;
    // The depth is counted by walking up the parents; top-level items have depth 0.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) ++depth;
    // An item first gets its template here, so the template events fire as items are painted, not
    // when they are added.
    HTEMP th = view_->TemplateOf(id, depth);
    auto* tmpl = FindAs<Template>(th, {Kind::Template});
    // Without an adapter, a template or item cells, Qt's default painting shows the item's text.
    if (!t || !tmpl || !tmpl->hasItem) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem opt = option;
    // The style draws the background, selection and focus with the text cleared, and the template
    // cells are then drawn on top in the style's colours.
    initStyleOption(&opt, index);
    opt.text.clear();
    const QWidget* w = opt.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    painter->save();
    painter->setFont(opt.font);
    PaintCells(painter, opt.rect, tmpl->item,
               [t, id](const QString& bind) {
                 return QString::fromUtf16(t->Text(id, t->columns.Find(bind)));
               },
               opt.palette, opt.state & QStyle::State_Selected);
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Every row has the same height, which matches the view's uniform row heights.
    s.setHeight(view_->itemHeight);
    return s;
  }

 private:
  TreeView* view_;
};

TreeView* TreeOf(HELE h) {
  Element* e = FindElement(h);
  // Other kinds, or elements whose widget is not a TreeView, give null, so every export ignores
  // them.
  return e && e->kind == Kind::Tree ? dynamic_cast<TreeView*>(e->widget.data()) : nullptr;
}

class ListView : public QTreeView {
 public:
  HELE handle = 0;
  ListModel* model = nullptr;
  void ApplyWidths() {
    // A width of 0 hides a column and a positive width sets it; this runs again after every reset.
    for (size_t i = 0; i < model->widths.size(); ++i) {
      setColumnHidden(static_cast<int>(i), model->widths[i] == 0);
      if (model->widths[i] > 0) setColumnWidth(static_cast<int>(i), model->widths[i]);
    }
  }
};

ListView* ListOf(HELE h) {
  Element* e = FindElement(h);
  return e && e->kind == Kind::List ? dynamic_cast<ListView*>(e->widget.data()) : nullptr;
}

// Applies pending adapter changes; true when the model was reset.
bool FlushModel(AdapterModel* m) {
  // Callers that read the view (hit tests, selection, row counts) flush first, so the view
  // reflects every change made so far instead of waiting for the timer.
  auto* a = dynamic_cast<Adapter*>(Find(m->adapter));
  if (!a || !a->resetPending) return false;
  a->Flush();
  return true;
}

}  // namespace

QWidget* CreateTreeWidget(Element* element) {
  auto* view = new TreeView;
  view->model = new TreeModel(view);
  view->setModel(view->model);
  view->setHeaderHidden(true);
  view->setUniformRowHeights(true);
  // Turned off so that only the double-click handler below decides on expanding.
  view->setExpandsOnDoubleClick(false);
  view->setIndentation(20);
  view->setItemDelegate(new TreeDelegate(view));
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  // After a reset, item ids may name other items, so templates are dropped to be asked for again,
  // and expansion is restored from the remembered choices.
  view->model->afterReset = [view]() {
    view->DropTemplates();
    view->ApplyExpansion();
  };
  // Kit events find the element through view->handle, which stays 0 until SetViewHandle or a bind;
  // with 0, FindElement gives null and Raise does nothing.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view,
                   [view](const QModelIndex& current) {
                     if (current.isValid())
                       RaiseInt(FindElement(view->handle), 126, static_cast<int>(current.internalId()));
                   });
  QObject::connect(view, &QTreeView::doubleClicked, view, [view](const QModelIndex& index) {
    int id = static_cast<int>(index.internalId());
    bool open = !view->isExpanded(index);
    // The event carries the state the item would take. A handler that marks it handled takes over;
    // otherwise an item with children toggles, and applying keeps onToggle from recording and
    // raising it a second time.
    bool handled = RaiseIntBool(FindElement(view->handle), 127, id, open ? TRUE : FALSE);
    if (!handled && view->model->hasChildren(index)) {
      view->applying = true;
      view->setExpanded(index, open);
      view->expanded[id] = open;
      view->applying = false;
    }
  });
  // Expansions by the user are remembered and reported with the same event as a double click.
  auto onToggle = [view](const QModelIndex& index, bool open) {
    if (view->applying) return;
    int id = static_cast<int>(index.internalId());
    view->expanded[id] = open;
    RaiseIntBool(FindElement(view->handle), 127, id, open ? TRUE : FALSE);
  };
  QObject::connect(view, &QTreeView::expanded, view, [onToggle](const QModelIndex& i) { onToggle(i, true); });
  QObject::connect(view, &QTreeView::collapsed, view, [onToggle](const QModelIndex& i) { onToggle(i, false); });
  element->widget = view;
  return view;
}

QWidget* CreateListWidget(Element* element) {
  auto* view = new ListView;
  view->model = new ListModel(view);
  view->setModel(view->model);
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->header()->setStretchLastSection(false);
  // Column widths are applied again after every reset.
  view->model->afterReset = [view]() { view->ApplyWidths(); };
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view,
                   [view](const QModelIndex& current) {
                     // The list reports the row, where the tree reports the item id.
                     if (current.isValid()) RaiseInt(FindElement(view->handle), 128, current.row());
                   });
  element->widget = view;
  return view;
}

// Called once the element has its handle.
void SetViewHandle(QWidget* widget, HELE handle) {
  if (auto* t = dynamic_cast<TreeView*>(widget)) t->handle = handle;
  if (auto* l = dynamic_cast<ListView*>(widget)) l->handle = handle;
}

}  // namespace kit

using namespace kit;

// --- tree adapter -----------------------------------------------------------

XC_EXPORT HXCGUI XAdTree_Create() { return AddObject(std::make_unique<TreeAdapter>()); }

XC_EXPORT int XAdTree_AddColumn(HXCGUI adapter, const WCHAR* name) {
  auto* t = FindAs<TreeAdapter>(adapter, {Kind::AdapterTree});
  return t ? t->columns.Add(name) : -1;
}

XC_EXPORT int XAdTree_InsertItemText(HXCGUI adapter, const WCHAR* text, int parentId, int insertId) {
  auto* t = FindAs<TreeAdapter>(adapter, {Kind::AdapterTree});
  // parentId 0 means top level; any other parent must exist.
  if (!t || (parentId != 0 && !t->Valid(parentId))) return -1;
  // A tree with no columns gets one named name, so the text has somewhere to go.
  if (t->columns.names.empty()) t->columns.Add(u"name");
  int id = static_cast<int>(t->items.size());
  t->items.emplace_back();
  TreeItem& item = t->items.back();
  item.parent = parentId;
  // A new item gets one cell per current column, and the text goes into column 0.
  item.cells.resize(t->columns.names.size());
  if (text) item.cells[0] = text;
  auto& siblings = t->items[parentId].children;
  size_t at = siblings.size();
  // insertId -2 puts the item first, a sibling's id puts it right after that sibling, and anything
  // else puts it last. Example: children 5, 7, 9 with insertId 7 (row 1) give 5, 7, new, 9.
  if (insertId == -2) at = 0;
  else if (insertId > 0 && t->Valid(insertId) && t->items[insertId].parent == parentId)
    at = static_cast<size_t>(t->items[insertId].row) + 1;
  siblings.insert(siblings.begin() + static_cast<long>(at), id);
  // Rows from the insert point onward are renumbered; in the example, the new item and 9 get rows
  // 2 and 3.
  for (size_t i = at; i < siblings.size(); ++i) t->items[siblings[i]].row = static_cast<int>(i);
  t->Changed();
  // The id is the item's position in the item list, so ids only grow and none is given out twice.
  return id;
}

XC_EXPORT BOOL XAdTree_SetItemTextEx(HXCGUI adapter, int itemId, const WCHAR* column, const WCHAR* text) {
  auto* t = FindAs<TreeAdapter>(adapter, {Kind::AdapterTree});
  if (!t || !t->Valid(itemId)) return FALSE;
  int c = t->columns.Find(column);
  if (c < 0) return FALSE;
  auto& cells = t->items[itemId].cells;
  // Items created before a column was added are short, so they grow on write.
  if (static_cast<int>(cells.size()) <= c) cells.resize(c + 1);
  cells[c] = text ? std::u16string(text) : std::u16string();
  t->Changed();
  return TRUE;
}

XC_EXPORT const WCHAR* XAdTree_GetItemTextEx(HXCGUI adapter, int itemId, const WCHAR* column) {
  auto* t = FindAs<TreeAdapter>(adapter, {Kind::AdapterTree});
  // An unknown column gives -1 and so empty text.
  return t ? t->Text(itemId, t->columns.Find(column)) : kEmpty;
}

// --- tree element -------------------------------------------------------------

XC_EXPORT void XTree_BindAdapter(HELE hEle, HXCGUI adapter) {
  TreeView* v = TreeOf(hEle);
  if (!v) return;
  v->handle = hEle;
  // Remembered expansion belongs to the old adapter's ids, so it is cleared; a handle that is not
  // a tree adapter binds nothing.
  v->expanded.clear();
  Bind(v->model, FindAs<TreeAdapter>(adapter, {Kind::AdapterTree}) ? adapter : 0);
  // The element records the handle as passed.
  if (Element* e = FindElement(hEle)) e->adapter = adapter;
}

XC_EXPORT void XTree_SetItemTemplate(HELE hEle, HTEMP hTemp) {
  TreeView* v = TreeOf(hEle);
  if (!v) return;
  v->handle = hEle;
  // An unknown template resets to none, and items then draw plain text; a positive template height
  // becomes the row height. Dropping templates makes each item ask again on its next paint.
  v->defaultTemplate = FindAs<Template>(hTemp, {Kind::Template}) ? hTemp : 0;
  if (auto* t = FindAs<Template>(hTemp, {Kind::Template}); t && t->height > 0) v->itemHeight = t->height;
  v->DropTemplates();
  v->viewport()->update();
}

XC_EXPORT BOOL XTree_SetItemTemplateXML(HELE hEle, const WCHAR* fileName) {
  if (!TreeOf(hEle)) return FALSE;
  HTEMP t = 0;
  // Only the first template in the file is loaded.
  if (!LoadTemplates(FileSource(), FromWide(fileName), 1, &t, nullptr)) return FALSE;
  XTree_SetItemTemplate(hEle, t);
  return TRUE;
}

XC_EXPORT void XTree_SetConnectLineLength(HELE hEle, int length) {
  // Only stored here; it takes effect when the expand button size is set, so set it first.
  if (TreeView* v = TreeOf(hEle)) v->setProperty("xcLine", std::max(0, length));
}

XC_EXPORT void XTree_SetExpandButtonSize(HELE hEle, int width, int) {
  // Width 12 with a line length of 8 gives an indentation of 20; widths below 4 count as 4.
  if (TreeView* v = TreeOf(hEle)) v->setIndentation(std::max(4, width) + v->property("xcLine").toInt());
}

XC_EXPORT void XTree_SetItemHeightDefault(HELE hEle, int height, int selectedHeight) {
  TreeView* v = TreeOf(hEle);
  if (!v) return;
  // Rows take the larger of both heights, at least 4. The reset makes the view measure rows again
  // and, through afterReset, drops templates.
  v->itemHeight = std::max({4, height, selectedHeight});
  v->model->Reset();
}

XC_EXPORT void XTree_EnableExpand(HELE hEle, BOOL expand) {
  TreeView* v = TreeOf(hEle);
  if (!v) return;
  v->handle = hEle;
  v->expandAllByDefault = expand != FALSE;
  // A pending reset already applies expansion through afterReset; otherwise it is applied here.
  if (!FlushModel(v->model)) v->ApplyExpansion();
}

XC_EXPORT int XTree_GetFirstChildItem(HELE hEle, int itemId) {
  TreeView* v = TreeOf(hEle);
  TreeAdapter* t = v ? v->model->Tree() : nullptr;
  // itemId 0 asks for the first top-level item, and -1 means there is none.
  if (!t || (itemId != 0 && !t->Valid(itemId))) return -1;
  const auto& children = t->items[itemId].children;
  return children.empty() ? -1 : children.front();
}

XC_EXPORT const WCHAR* XTree_GetItemTextEx(HELE hEle, int itemId, const WCHAR* column) {
  TreeView* v = TreeOf(hEle);
  TreeAdapter* t = v ? v->model->Tree() : nullptr;
  return t ? t->Text(itemId, t->columns.Find(column)) : kEmpty;
}

XC_EXPORT int XTree_HitTestOffset(HELE hEle, POINT* pt) {
  TreeView* v = TreeOf(hEle);
  if (!v || !pt) return -1;
  FlushModel(v->model);
  // The point is in the view's own coordinates, as kit mouse events give them, and is moved into
  // the viewport inside the view's frame.
  QPoint p = v->viewport()->mapFrom(v, QPoint(pt->x, pt->y));
  QModelIndex index = v->indexAt(p);
  // A point on no row gives -1.
  return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

// --- list and table adapters ---------------------------------------------------

XC_EXPORT HXCGUI XAdMap_Create() { return AddObject(std::make_unique<MapAdapter>()); }

XC_EXPORT BOOL XAdMap_AddItemText(HXCGUI adapter, const WCHAR* name, const WCHAR* text) {
  auto* m = FindAs<MapAdapter>(adapter, {Kind::AdapterMap});
  if (!m || !name) return FALSE;
  // A name already present is overwritten. The change shows at once instead of being deferred,
  // resetting every list that uses this map as its header.
  m->values.insert(FromWide(name), FromWide(text));
  m->resetPending = true;
  m->Flush();
  return TRUE;
}

XC_EXPORT HXCGUI XAdTable_Create() { return AddObject(std::make_unique<TableAdapter>()); }

XC_EXPORT int XAdTable_AddColumn(HXCGUI adapter, const WCHAR* name) {
  auto* t = FindAs<TableAdapter>(adapter, {Kind::AdapterTable});
  if (!t) return -1;
  // Existing rows are not widened; their missing cells read as empty.
  int c = t->columns.Add(name);
  t->Changed();
  return c;
}

XC_EXPORT int XAdTable_AddItemTextEx(HXCGUI adapter, const WCHAR* column, const WCHAR* text) {
  auto* t = FindAs<TableAdapter>(adapter, {Kind::AdapterTable});
  if (!t) return -1;
  int c = t->columns.Find(column);
  if (c < 0) return -1;
  // Each row starts with a cell for every current column, and only the named one is filled; an
  // unknown column adds no row.
  t->rows.emplace_back(t->columns.names.size());
  t->rows.back()[c] = text ? std::u16string(text) : std::u16string();
  t->Changed();
  return static_cast<int>(t->rows.size()) - 1;
}

XC_EXPORT BOOL XAdTable_SetItemTextEx(HXCGUI adapter, int item, const WCHAR* column, const WCHAR* text) {
  auto* t = FindAs<TableAdapter>(adapter, {Kind::AdapterTable});
  if (!t || item < 0 || item >= static_cast<int>(t->rows.size())) return FALSE;
  int c = t->columns.Find(column);
  if (c < 0) return FALSE;
  auto& row = t->rows[item];
  if (static_cast<int>(row.size()) <= c) row.resize(c + 1);
  row[c] = text ? std::u16string(text) : std::u16string();
  t->Changed();
  return TRUE;
}

XC_EXPORT const WCHAR* XAdTable_GetItemTextEx(HXCGUI adapter, int item, const WCHAR* column) {
  auto* t = FindAs<TableAdapter>(adapter, {Kind::AdapterTable});
  return t ? t->Text(item, t->columns.Find(column)) : kEmpty;
}

// --- list element ---------------------------------------------------------------

XC_EXPORT BOOL XList_SetItemTemplate(HELE hEle, HTEMP hTemp) {
  ListView* v = ListOf(hEle);
  auto* t = FindAs<Template>(hTemp, {Kind::Template});
  if (!v || !t) return FALSE;
  // A template can serve items, the header or both; one with neither changes nothing but still
  // resets and returns TRUE.
  if (t->hasItem) v->model->itemTemplate = t;
  if (t->hasHeader) v->model->headerTemplate = t;
  v->model->Reset();
  return TRUE;
}

XC_EXPORT int XList_AddColumn(HELE hEle, int width) {
  ListView* v = ListOf(hEle);
  if (!v) return -1;
  // Negative widths become 0, a hidden column. Once any column is added, the list shows exactly
  // these columns instead of the adapter's.
  v->model->widths.push_back(std::max(0, width));
  v->model->Reset();
  return static_cast<int>(v->model->widths.size()) - 1;
}

XC_EXPORT void XList_BindAdapter(HELE hEle, HXCGUI adapter) {
  ListView* v = ListOf(hEle);
  if (!v) return;
  v->handle = hEle;
  Bind(v->model, FindAs<TableAdapter>(adapter, {Kind::AdapterTable}) ? adapter : 0);
  // The element records the bound handle, which is 0 when the adapter is not a table.
  if (Element* e = FindElement(hEle)) e->adapter = v->model->adapter;
}

XC_EXPORT void XList_BindAdapterHeader(HELE hEle, HXCGUI adapter) {
  ListView* v = ListOf(hEle);
  if (!v) return;
  v->model->header = FindAs<MapAdapter>(adapter, {Kind::AdapterMap}) ? adapter : 0;
  // Joining the map's model list makes changes to the map reset this list.
  if (auto* m = FindAs<MapAdapter>(adapter, {Kind::AdapterMap})) m->models.push_back(v->model);
  v->model->Reset();
}

XC_EXPORT void XList_DeleteItemAll(HELE hEle) {
  ListView* v = ListOf(hEle);
  if (!v) return;
  if (TableAdapter* t = v->model->Table()) {
    // The rows go at once and the reset is not deferred, so the view empties immediately.
    t->rows.clear();
    t->resetPending = true;
    t->Flush();
  }
}

XC_EXPORT int XList_GetSelectItem(HELE hEle) {
  ListView* v = ListOf(hEle);
  if (!v) return -1;
  // A pending reset is applied first, and a model reset clears the selection, so a list changed
  // since its selection reports -1.
  FlushModel(v->model);
  QModelIndexList rows = v->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

XC_EXPORT HXCGUI XList_GetAdapter(HELE hEle) {
  ListView* v = ListOf(hEle);
  return v ? v->model->adapter : 0;
}

// --- test entry points ----------------------------------------------------------

namespace {

QModelIndex ShowItem(TreeView* v, int itemId) {
  // Flushing first lets ids added just before be found; scrollTo also opens collapsed ancestors.
  FlushModel(v->model);
  QModelIndex index = v->model->IndexOf(itemId);
  if (!index.isValid()) return index;
  // Opening the ancestors to show the item is no user's expand.
  v->applying = true;
  v->scrollTo(index);
  v->applying = false;
  return index;
}

bool ItemCentre(TreeView* v, const QModelIndex& index, QPoint* view) {
  QRect r = v->visualRect(index);
  // An empty rect means the item is not laid out in the viewport. The centre goes to view
  // coordinates, the ones XTree_HitTestOffset maps back.
  if (r.isEmpty()) return false;
  *view = v->viewport()->mapTo(v, r.center());
  return true;
}

}  // namespace

XCT_API BOOL XCT_TreeItemPoint(uint32_t hTree, int itemId, POINT* pt) {
  TreeView* v = TreeOf(hTree);
  if (!v || !pt) return FALSE;
  QModelIndex index = ShowItem(v, itemId);
  QPoint p;
  if (!index.isValid() || !ItemCentre(v, index, &p)) return FALSE;
  *pt = POINT{p.x(), p.y()};
  return TRUE;
}

XCT_API BOOL XCT_TreeSelect(uint32_t hTree, int itemId) {
  TreeView* v = TreeOf(hTree);
  if (!v) return FALSE;
  QModelIndex index = ShowItem(v, itemId);
  if (!index.isValid()) return FALSE;
  // Setting the current index emits currentChanged, so the kit's selection event is raised just as
  // for a click.
  v->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  return TRUE;
}

XCT_API BOOL XCT_TreeDoubleClick(uint32_t hTree, int itemId) {
  TreeView* v = TreeOf(hTree);
  if (!v) return FALSE;
  QModelIndex index = ShowItem(v, itemId);
  if (!index.isValid()) return FALSE;
  v->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  // Emitting the signal runs the same double-click handling as a real double click, without any
  // mouse event.
  emit v->doubleClicked(index);
  return TRUE;
}

XCT_API BOOL XCT_TreeRightClick(uint32_t hTree, int itemId) {
  TreeView* v = TreeOf(hTree);
  if (!v) return FALSE;
  QModelIndex index = ShowItem(v, itemId);
  QPoint p;
  if (!index.isValid() || !ItemCentre(v, index, &p)) return FALSE;
  QPoint inViewport = v->viewport()->mapFrom(v, p);
  QPointF global = v->viewport()->mapToGlobal(QPointF(inViewport));
  // The press carries the right button held and the release carries none, as real events do.
  // sendEvent delivers both at once, so filters on the viewport see them before this returns.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(inViewport), global, Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(inViewport), global, Qt::RightButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(v->viewport(), &press);
  QApplication::sendEvent(v->viewport(), &release);
  return TRUE;
}

XCT_API uint32_t XCT_TreeItemTemplate(uint32_t hTree, int itemId) {
  TreeView* v = TreeOf(hTree);
  if (!v) return 0;
  auto found = v->templates.find(itemId);
  // Gives 0 for items not painted since their templates were last dropped.
  return found == v->templates.end() ? 0 : found->second;
}

XCT_API BOOL XCT_ListSelect(uint32_t hList, int row) {
  ListView* v = ListOf(hList);
  if (!v) return FALSE;
  FlushModel(v->model);
  QModelIndex index = v->model->index(row, 0, QModelIndex());
  if (!index.isValid()) return FALSE;
  // The Rows flag selects the whole row, matching the view's row selection.
  v->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  return TRUE;
}

XCT_API BOOL XCT_ListDoubleClick(uint32_t hList, int row) {
  ListView* v = ListOf(hList);
  if (!v) return FALSE;
  FlushModel(v->model);
  QModelIndex index = v->model->index(row, 0, QModelIndex());
  if (index.isValid()) {
    v->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    v->scrollTo(index);
  }
  // An invalid row still sends a double click near the viewport's top-left, and the call returns
  // TRUE either way.
  QRect r = index.isValid() ? v->visualRect(index) : QRect(2, 2, 1, 1);
  QPointF at(r.center());
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, v->viewport()->mapToGlobal(at), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(v->viewport(), &dbl);
  return TRUE;
}

XCT_API int XCT_ListCellText(uint32_t hList, int row, int column, WCHAR* out, int size) {
  ListView* v = ListOf(hList);
  if (!v) return CopyText(QString(), out, size);
  FlushModel(v->model);
  // An out-of-range cell gives an invalid index, whose data is empty, so empty text is copied.
  return CopyText(v->model->data(v->model->index(row, column, QModelIndex()), Qt::DisplayRole).toString(),
                  out, size);
}

XCT_API int XCT_ListHeaderText(uint32_t hList, int column, WCHAR* out, int size) {
  ListView* v = ListOf(hList);
  if (!v) return CopyText(QString(), out, size);
  // No flush is needed: header text is read directly from the templates, the adapter's column
  // names and the map.
  return CopyText(v->model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), out, size);
}

XCT_API int XCT_ListRowCount(uint32_t hList) {
  ListView* v = ListOf(hList);
  if (!v) return 0;
  FlushModel(v->model);
  // After the flush, this equals the bound table's row count, or 0 without one.
  return v->model->rowCount(QModelIndex());
}
