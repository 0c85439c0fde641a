/*
 * Places a plain text editor over a rectangle of a PDF page and hands its text to a callback. Open
 * creates the widget as a child of the page view's viewport, styles it after the annotation and
 * grows it as the text grows. An EditorFilter on the widget turns Enter into Take, Esc into Drop,
 * and a click or tab away into a queued Take. Take reads the trimmed text and calls Drop before
 * calling the Taken callback. Drop hides the widget, schedules its deletion and clears the
 * filter's back pointer, so queued or timed takes that arrive afterwards do nothing.
 */
#include "annotation_editor.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <cmath>

#include "page_view.h"
#include "viewer_tool.h"

namespace viewer {
namespace {

// How long TakeSoon waits. An Esc that reaches the editor within this time drops the text before
// it is taken.
constexpr int kLeaveDelayMs = 150;

}  // namespace

// Parented to the editor widget, so it is deleted together with it. Drop clears `editor` earlier
// than that, which turns every pending call made through the filter into a no-op.
class EditorFilter : public QObject {
 public:
  EditorFilter(AnnotationEditor* editor, QObject* parent) : QObject(parent), editor(editor) {}
  AnnotationEditor* editor;  // null once the editor was let go

  bool eventFilter(QObject*, QEvent* e) override {
    if (!editor) return false;
    if (e->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(e);
      // Shift+Enter falls through to the widget as a new line. Both the main Return key and the
      // keypad Enter take the text.
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
        editor->Take();
        // Returning true swallows the key, so the widget never inserts the line break.
        return true;
      }
      if (key->key() == Qt::Key_Escape) {
        editor->Drop();
        return true;
      }
    } else if (e->type() == QEvent::FocusOut) {
      Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
      // Only a click or a Tab/Backtab away takes the text; focus lost for other reasons, such as a
      // popup or a window switch, keeps the editor open. The take is queued until the focus event
      // has been delivered, and the lambda checks `editor` again because Drop may have run by
      // then.
      if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
        QMetaObject::invokeMethod(this, [this] { if (editor) editor->Take(); }, Qt::QueuedConnection);
    }
    return false;
  }
};

void AnnotationEditor::Open(PageView& view, int page, const QRectF& rect, const AnnotationStyle& style, bool note,
                            const QString& text, Taken taken) {
  // Only one editor exists at a time; the text of an earlier one is discarded, not taken.
  Drop();
  rect_ = rect;
  taken_ = std::move(taken);
  auto* editor = new QPlainTextEdit(view.viewport());
  editor->setObjectName(QStringLiteral("AnnotationTextEditor"));
  editor->setAttribute(Qt::WA_InputMethodEnabled, true);
  editor->setFrameShape(QFrame::Box);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont font = editor->font();
  // Font size goes from points to pixels, with a floor of 6 px: 12 pt at 1.5 px per point gives 18
  // px, and 3 pt at 1 px per point gives 6 px instead of 3.
  font.setPixelSize(std::max(6, static_cast<int>(style.fontSize * view.PixelsPerPoint())));
  editor->setFont(font);
  QPalette palette = editor->palette();
  palette.setColor(QPalette::Text, note ? QColor(Qt::black) : style.color);
  // A note shows black on yellow; free text shows in its own colour on almost opaque white (alpha
  // 230).
  palette.setColor(QPalette::Base, note ? QColor(255, 255, 200) : QColor(255, 255, 255, 230));
  editor->setPalette(palette);
  if (!text.isEmpty()) {
    editor->setPlainText(text);
    // Existing text starts selected, so typing replaces it.
    editor->selectAll();
  }
  QRectF onScreen = PageToViewportTransform(view, page).mapRect(rect_);
  // The mapped rectangle is rounded outwards and grown by 4 px to the right and bottom. It is then
  // united with a 120x28 box at its top-left corner, so a tiny or empty rectangle still leaves
  // room to type.
  editor->setGeometry(onScreen.toAlignedRect().adjusted(0, 0, 4, 4).united(QRect(onScreen.topLeft().toPoint(), QSize(120, 28))));
  // The editor grows with its text (Shift+Enter adds lines, a long line
  // widens it up to the view's edge) so nothing typed scrolls out of sight.
  const QSize opened = editor->size();
  // Captures `opened` so the editor never shrinks below its opening size.
  QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor, opened] {
    const QFontMetrics metrics(editor->font());
    // Frame and margins: what the widget has around its viewport, and the
    // document's own margin inside it.
    const int chrome = editor->height() - editor->viewport()->height() +
                       2 * static_cast<int>(std::ceil(editor->document()->documentMargin())) + 2;
    int widest = 0;
    for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
      widest = std::max(widest, metrics.horizontalAdvance(b.text()));
    // Room runs from the editor's left edge to the parent's right edge; a widget without a parent
    // is limited only by its text.
    const int room = editor->parentWidget() ? editor->parentWidget()->width() - editor->x() : widest + chrome;
    // Widest line plus chrome plus one average character, clamped between the opening width and
    // the room. With opened 120, widest 300, chrome 10 and an average width of 7, the result is
    // 317; with room 250 it is 250.
    const int width = std::clamp(widest + chrome + metrics.averageCharWidth(), opened.width(), std::max(opened.width(), room));
    if (width != editor->width()) editor->resize(width, editor->height());
    // Heights come from the layout of each block, so lines wrapped inside a block count too.
    qreal textHeight = 0;
    for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
      textHeight += editor->document()->documentLayout()->blockBoundingRect(b).height();
    const int height = std::max(opened.height(), static_cast<int>(std::ceil(textHeight)) + chrome);
    if (height != editor->height()) editor->resize(editor->width(), height);
    // The height now holds every line, so the view is kept at the first line.
    editor->verticalScrollBar()->setValue(0);
  });
  editor_ = editor;
  view_ = &view;
  // The filter is parented to the widget: when the widget is deleted, `filter_` becomes null.
  auto* filter = new EditorFilter(this, editor);
  filter_ = filter;
  editor->installEventFilter(filter);
  editor->show();
  editor->setFocus();
  view.viewport()->update();
}

void AnnotationEditor::Drop() {
  if (!editor_) return;
  // Take returns at once while `closing_` is set, so nothing reached while the widget is being
  // hidden can take the text.
  closing_ = true;
  QPlainTextEdit* editor = editor_;
  // Cleared before hiding, so IsOpen is already false and a nested Drop returns at once.
  editor_ = nullptr;
  if (filter_) static_cast<EditorFilter*>(filter_.data())->editor = nullptr;
  editor->hide();
  // The deletion is deferred because Drop can run from inside the widget's own event filter
  // (Enter, Esc); deleting at once would destroy the object while its event is still being
  // delivered.
  editor->deleteLater();
  closing_ = false;
}

void AnnotationEditor::Take() {
  if (!editor_ || closing_) return;
  QString text = editor_->toPlainText().trimmed();
  PageView* view = view_;
  // Copies are taken because the callback may call Open again, which replaces `taken_` while this
  // function is still running.
  Taken taken = taken_;
  Drop();
  // Empty text takes nothing. The view may also be gone, since `view_` is a QPointer.
  if (text.isEmpty() || !view || !taken) return;
  taken(*view, text);
}

void AnnotationEditor::TakeSoon() {
  // The filter serves as the timer's context object.
  if (!editor_ || !filter_) return;
  // The program switches tools on Esc, and its key hook may see the key
  // before the editor does: the text is taken a moment later, unless Esc
  // reaches the editor meanwhile and drops it.
  auto* filter = static_cast<EditorFilter*>(filter_.data());
  // The timer is bound to the filter, so it is cancelled if the widget and its filter are deleted
  // first. If Drop ran in the meantime, `filter->editor` is null and nothing is taken.
  QTimer::singleShot(kLeaveDelayMs, filter, [filter] {
    if (filter->editor) filter->editor->Take();
  });
}

}  // namespace viewer

