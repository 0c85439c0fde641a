/*
 * Builds the annotation tools by name from a fixed table, shows an annotation's contents as a
 * tooltip on hover, and offers a context menu that restyles or deletes the annotation under a
 * point. The tooltip and the menu each read the page's annotations afresh from
 * AnnotationStore::List. Each picks the topmost hit with annot::Hits, searching from the end of
 * the list. The menu's choice becomes one AnnotationChange committed through the host. When the
 * test responder answers, it stands in for the menu and the colour dialog.
 */
#include "annotation_tools.h"

#include <QColorDialog>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>
#include <functional>

#include "annotation_tool.h"
#include "free_text_tool.h"
#include "language.h"
#include "markup_tool.h"
#include "note_tool.h"
#include "page_view.h"
#include "responder.h"
#include "rubber_tool.h"
#include "shape_tools.h"
#include "tool_host.h"

namespace viewer {
namespace {

using Make = std::unique_ptr<ViewerTool> (*)(ToolHost&, const QString&);

// Binds a tool's kind as a template argument, so each table entry is a plain function pointer of
// type Make; Plain serves tools that take no kind.
template <class Tool, auto kind>
std::unique_ptr<ViewerTool> With(ToolHost& host, const QString& name) {
  return std::make_unique<Tool>(host, name, kind);
}

template <class Tool>
std::unique_ptr<ViewerTool> Plain(ToolHost& host, const QString& name) {
  return std::make_unique<Tool>(host, name);
}

struct ToolName {
  const char* name;
  Make make;
};

const ToolName kTools[] = {
    {"Highlight Tool", With<MarkupTool, MarkupTool::Kind::Highlight>},
    {"Underline Tool", With<MarkupTool, MarkupTool::Kind::Underline>},
    {"Squiggly Tool", With<MarkupTool, MarkupTool::Kind::Squiggly>},
    {"Strikeout Tool", With<MarkupTool, MarkupTool::Kind::StrikeOut>},
    {"Typewriter", With<FreeTextTool, FreeTextKind::Typewriter>},
    {"Textbox", With<FreeTextTool, FreeTextKind::Textbox>},
    {"Callout", With<FreeTextTool, FreeTextKind::Callout>},
    {"Note Tool", Plain<NoteTool>},
    {"Pencil Tool", With<ShapeTool, ShapeTool::Kind::Pencil>},
    {"Line Tool", With<ShapeTool, ShapeTool::Kind::Line>},
    {"Arrow Tool", With<ShapeTool, ShapeTool::Kind::Arrow>},
    {"Polyline Tool", With<ShapeTool, ShapeTool::Kind::Polyline>},
    {"Polygon Tool", With<ShapeTool, ShapeTool::Kind::Polygon>},
    {"Square Tool", With<ShapeTool, ShapeTool::Kind::Square>},
    {"Rectangle Tool", With<ShapeTool, ShapeTool::Kind::Rectangle>},
    {"Ellipse Tool", With<ShapeTool, ShapeTool::Kind::Ellipse>},
    {"Circle Tool", With<ShapeTool, ShapeTool::Kind::Circle>},
    {"Cloudy Tool", With<ShapeTool, ShapeTool::Kind::Cloudy>},
    {"Rubber Tool", Plain<RubberTool>},
};

}  // namespace

// Matches the name exactly against kTools and passes it on to the tool as its own name; an unknown
// name gives null.
std::unique_ptr<ViewerTool> MakeAnnotationTool(const QString& name, ToolHost& host) {
  for (const ToolName& t : kTools)
    if (name == QLatin1String(t.name)) return t.make(host, name);
  return nullptr;
}

// --- tool tips -----------------------------------------------------------------

namespace {

class TipFilter : public QObject {
 public:
  explicit TipFilter(PageView* view) : QObject(view), view_(view) {}

  // Handles only tooltip events, with 2 pixels of tolerance. It shows up to 2000 characters of the
  // topmost hit that has contents, skipping hits without any. Off any page the event passes on; a
  // miss hides a tip still shown and passes on too.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::ToolTip || !view_->Document()) return false;
    auto* help = static_cast<QHelpEvent*>(e);
    QPointF point;
    int page = view_->PageAt(help->pos(), &point);
    if (page < 0) return false;
    double tolerance = 2 / std::max(0.01, view_->PixelsPerPoint());
    std::vector<AnnotationData> annotations = AnnotationStore::List(*view_->Document(), page);
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
      if (it->contents.isEmpty() || !annot::Hits(*it, point, tolerance)) continue;
      QToolTip::showText(help->globalPos(), it->contents.left(2000), view_->viewport());
      return true;
    }
    QToolTip::hideText();
    return false;
  }

 private:
  PageView* view_;
};

}  // namespace

// The filter is parented to the view and installed on its viewport.
void ShowAnnotationTips(PageView& view) { view.viewport()->installEventFilter(new TipFilter(&view)); }

// --- the style menu ----------------------------------------------------------

bool ShowAnnotationMenu(ToolHost& host, PageView& view, QPoint at) {
  // Returns false only when there is no document or nothing under the point; once the menu is
  // built, it returns true whether a choice was made or not.
  const Language& texts = host.Texts();
  PdfDocument* document = view.Document();
  if (!document) return false;
  QPointF point;
  int page = view.PageAt(at, &point);
  if (page < 0) return false;
  std::vector<AnnotationData> annotations = AnnotationStore::List(*document, page);
  double tolerance = 4 / std::max(0.01, view.PixelsPerPoint());
  const AnnotationData* hit = nullptr;
  for (auto it = annotations.rbegin(); it != annotations.rend() && !hit; ++it)
    if (annot::Hits(*it, point, tolerance)) hit = &*it;
  if (!hit) return false;

  // Each leaf action stores its index into choices as data, so the answer maps straight back to a
  // field and to a whole style. That style is the hit's current style with one value changed.
  struct Choice {
    int field;  // a StyleField, or 0 for delete, -1 for another colour
    AnnotationStyle style;
  };
  std::vector<Choice> choices;
  QMenu menu(&view);
  const std::pair<const char*, QColor> colors[] = {
      {"ColorRed", QColor(255, 0, 0)},     {"ColorOrange", QColor(255, 128, 0)}, {"ColorYellow", QColor(255, 255, 0)},
      {"ColorGreen", QColor(0, 160, 0)},   {"ColorBlue", QColor(0, 0, 255)},     {"ColorBlack", QColor(0, 0, 0)},
  };
  auto add = [&](QMenu* into, const QString& text, int field, AnnotationStyle style) {
    into->addAction(text)->setData(static_cast<int>(choices.size()));
    choices.push_back({field, style});
  };
  AnnotationStyle base = hit->style;
  QMenu* colorMenu = menu.addMenu(texts.Text("AnnotColor"));
  for (const auto& [key, color] : colors) {
    AnnotationStyle s = base;
    s.color = color;
    add(colorMenu, texts.Text(key), kStyleColor, s);
  }
  add(colorMenu, texts.Text("ColorOther"), -1, base);
  bool lined = hit->type != PDF_ANNOT_TEXT && hit->type != PDF_ANNOT_HIGHLIGHT && hit->type != PDF_ANNOT_UNDERLINE &&
               hit->type != PDF_ANNOT_SQUIGGLY && hit->type != PDF_ANNOT_STRIKE_OUT;
  if (lined) {
    QMenu* widthMenu = menu.addMenu(texts.Text("AnnotWidth"));
    for (float w : {0.5f, 1.0f, 2.0f, 3.0f, 5.0f}) {
      AnnotationStyle s = base;
      s.width = w;
      add(widthMenu, QStringLiteral("%1 pt").arg(double(w)), kStyleWidth, s);
    }
  }
  QMenu* opacityMenu = menu.addMenu(texts.Text("AnnotOpacity"));
  for (int percent : {100, 75, 50, 25}) {
    AnnotationStyle s = base;
    s.opacity = percent / 100.0f;
    add(opacityMenu, QStringLiteral("%1%").arg(percent), kStyleOpacity, s);
  }
  // Fill appears only where the type has an interior colour, and font size only for free text;
  // "none" is an invalid colour.
  if (hit->hasFill) {
    QMenu* fillMenu = menu.addMenu(texts.Text("AnnotFill"));
    AnnotationStyle none = base;
    none.fill = QColor();
    add(fillMenu, texts.Text("FillNone"), kStyleFill, none);
    for (const auto& [key, color] : colors) {
      AnnotationStyle s = base;
      s.fill = color;
      add(fillMenu, texts.Text(key), kStyleFill, s);
    }
  }
  if (hit->hasFontSize) {
    QMenu* sizeMenu = menu.addMenu(texts.Text("AnnotFontSize"));
    for (int size : {8, 10, 12, 14, 18, 24, 36}) {
      AnnotationStyle s = base;
      s.fontSize = float(size);
      add(sizeMenu, QString::number(size), kStyleFontSize, s);
    }
  }
  menu.addSeparator();
  add(&menu, texts.Text("AnnotDelete"), 0, base);

  // The test responder sees every choice as "menu/item", one per line,
  // and answers with the number of one, from 1.
  int chosen = -1;
  // A caption is the titles of the submenus above an action, each followed by '/', and then the
  // action's text; separators are left out.
  QStringList captions;
  std::function<void(QMenu*, const QString&)> collect = [&](QMenu* m, const QString& prefix) {
    for (QAction* a : m->actions()) {
      if (a->menu()) collect(a->menu(), prefix + a->menu()->title() + '/');
      else if (!a->isSeparator()) captions << prefix + a->text();
    }
  };
  collect(&menu, QString());
  bool accepted = false;
  QString answer;
  if (AskResponder("annotationmenu", captions.join('\n'), accepted, answer)) {
    // A declined answer counts as 0, and any number outside 1..choices.size() leaves chosen at -1,
    // which changes nothing.
    int index = accepted ? answer.toInt() : 0;
    if (index >= 1 && index <= static_cast<int>(choices.size())) {
      // Leaves come in the order they were added.
      chosen = index - 1;
    }
  } else if (QAction* a = menu.exec(view.viewport()->mapToGlobal(at))) {
    chosen = a->data().toInt();
  }
  // The document may have been closed while the menu was open.
  if (chosen < 0 || chosen >= static_cast<int>(choices.size()) || view.Document() != document) return true;
  Choice choice = choices[chosen];
  // "Another colour" asks for a colour: from the responder as a colour name, or else from the
  // colour dialog starting at the current colour. An invalid or cancelled colour, or a closed
  // document, ends with no change; otherwise this becomes a plain colour change.
  if (choice.field == -1) {
    QString typed;
    if (AskResponder("color", base.color.name(), accepted, typed)) {
      if (!accepted) return true;
      choice.style.color = QColor(typed);
    } else {
      choice.style.color = QColorDialog::getColor(base.color, &view);
    }
    if (!choice.style.color.isValid() || view.Document() != document) return true;
    choice.field = kStyleColor;
  }
  // A larger font needs a larger text box; the box does not shrink.
  QRectF box;
  // Only grows: e.g. an old box of 100x20 with fitted 80x36 gives 100x36. When neither side grows,
  // box stays empty and Restyle keeps the text box.
  if (choice.field == kStyleFontSize && hit->type == PDF_ANNOT_FREE_TEXT) {
    QRectF old = hit->box.isEmpty() ? hit->rect : hit->box;
    QSizeF fitted = annot::FittedTextSize(hit->contents, choice.style.fontSize);
    if (fitted.width() > old.width() || fitted.height() > old.height())
      box = QRectF(old.topLeft(), QSizeF(std::max(old.width(), fitted.width()), std::max(old.height(), fitted.height())));
  }
  AnnotationChange change;
  // Field 0 marks the delete entry; both objects and object are filled, so either kind of change
  // finds its target.
  change.kind = choice.field == 0 ? AnnotationChange::Remove : AnnotationChange::Restyle;
  change.objects = {hit->object};
  change.object = hit->object;
  change.style = choice.style;
  change.fields = choice.field;
  change.rect = box;
  host.Commit(page, change);
  return true;
}

}  // namespace viewer
