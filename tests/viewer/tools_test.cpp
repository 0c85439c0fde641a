// The view's mouse tools, driven as a user drives them: mouse and key
// events on the page view of a control made through the host.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include "viewer_host_fixture.h"

namespace {

constexpr int kZoom = 5, kTool = 7, kGoToPagePoint = 102, kScrollPosition = 111;

class ToolsTest : public ViewerHostTest {
 protected:
  QAbstractScrollArea* View() const { return static_cast<QAbstractScrollArea*>(PageView()); }

  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QWidget* viewport = View()->viewport();
    QMouseEvent event(type, at, viewport->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }
  void Drag(QPointF from, QPointF to) {
    Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  QPoint ScrollPosition() {
    std::vector<AxVariant> args = {AxVariant::FromInt(-1), AxVariant::FromInt(-1)};
    Call(kScrollPosition, "1I1I", args);
    return QPoint(int(args[0].ToInt()), int(args[1].ToInt()));
  }
  void SelectTool(const char* name) { Put(kTool, "0T", AxVariant::FromText(name)); }
  // Fit width with a page's top at the window's top; page points then map
  // to the viewport by this.
  QPointF ShowPageTop(int page) {
    Put(kZoom, "0I", AxVariant::FromInt(2));
    Call(kGoToPagePoint, "0I0F0F", {AxVariant::FromInt(page), AxVariant::FromReal(0), AxVariant::FromReal(0)});
    scale_ = (View()->viewport()->width() - 16) / 595.0;
    return QPointF(8, 4);
  }
  QPointF At(QPointF origin, double x, double y) const { return origin + QPointF(x, y) * scale_; }
  double scale_ = 1;

  // As the program does: a finished one-shot tool gives way to the hand tool.
  static void ResetTool(intptr_t, std::vector<AxVariant>& args) {
    events_.push_back({15, args});
    current_->SelectTool("Hand Tool");
  }
  static ToolsTest* current_;
};

ToolsTest* ToolsTest::current_ = nullptr;

TEST_F(ToolsTest, HandToolDragMovesTheViewOtherToolsDoNot) {
  Open(Fixture("multi.pdf"));
  Put(kZoom, "0I", AxVariant::FromInt(200));
  QPoint before = ScrollPosition();
  Drag(QPointF(400, 400), QPointF(330, 300));
  EXPECT_EQ(ScrollPosition(), before + QPoint(70, 100));

  // Dragging back past the start stops at the top-left corner.
  Call(101, "0I0I", {AxVariant::FromInt(20), AxVariant::FromInt(30)});
  Drag(QPointF(100, 100), QPointF(400, 400));
  EXPECT_EQ(ScrollPosition(), QPoint(0, 0));

  Call(101, "0I0I", {AxVariant::FromInt(200), AxVariant::FromInt(300)});
  SelectTool("Select Text Tool");
  Drag(QPointF(400, 400), QPointF(300, 300));
  EXPECT_EQ(ScrollPosition(), QPoint(200, 300));
  EXPECT_EQ(View()->viewport()->cursor().shape(), Qt::IBeamCursor);
  SelectTool("Hand Tool");
  EXPECT_EQ(View()->viewport()->cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(ToolsTest, SelectingChineseTextCopiesItWithCtrlC) {
  Open(Fixture("multi.pdf"));
  SelectTool("Select Text Tool");
  QPointF origin = ShowPageTop(2);
  QApplication::clipboard()->setText(QStringLiteral("before"));
  // From before the first Chinese line down past the end of the second.
  Drag(At(origin, 66, 157), At(origin, 300, 187));
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  ClearEvents();
  QApplication::sendEvent(View(), &copy);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("国家建筑标准设计图集\r\n混凝土结构施工图"));
  // Event 7: the page (from 1) and the characters copied.
  auto copied = EventsOf(7);
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0].args[0].ToInt(), 2);
  EXPECT_EQ(copied[0].args[1].ToInt(), QApplication::clipboard()->text().size());

  // Part of one line; the selection is drawn over the page.
  Drag(At(origin, 73, 157), At(origin, 72 + 16 * 3.8, 157));
  QApplication::sendEvent(View(), &copy);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("国家建筑"));
  QImage shot = View()->viewport()->grab().toImage();
  QColor mark = shot.pixelColor(At(origin, 72 + 16 * 2.5, 155).toPoint());
  EXPECT_GT(mark.blue(), mark.red() + 30);

  // A click on empty paper selects nothing and leaves the clipboard alone.
  Drag(At(origin, 400, 500), At(origin, 400, 500));
  ClearEvents();
  QApplication::sendEvent(View(), &copy);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("国家建筑"));
  EXPECT_EQ(CountOf(7), 0);

  // Another document drops the selection.
  Drag(At(origin, 73, 157), At(origin, 72 + 16 * 3.8, 157));
  Open(Fixture("multi.pdf"));
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QApplication::sendEvent(View(), &copy);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(ToolsTest, SnapshotPutsTheRectangleOnTheClipboardAndEnds) {
  Open(Fixture("multi.pdf"));
  SelectTool("Snapshot Tool");
  QPointF origin = ShowPageTop(1);
  ClearEvents();
  QApplication::clipboard()->clear();

  // A click is no snapshot.
  Drag(At(origin, 100, 100), At(origin, 100, 100));
  EXPECT_EQ(CountOf(15), 0);
  EXPECT_TRUE(QApplication::clipboard()->image().isNull());

  // Around "Page 1": a picture at twice the screen's size, with the text in it.
  QPoint from = At(origin, 60, 60).toPoint(), to = from + QPoint(200, 80);
  Drag(from, to);
  QImage image = QApplication::clipboard()->image();
  EXPECT_EQ(image.size(), QSize(400, 160));
  bool dark = false;
  for (int y = 0; y < image.height() && !dark; ++y)
    for (int x = 0; x < image.width() && !dark; ++x) dark = qGray(image.pixel(x, y)) < 64;
  EXPECT_TRUE(dark);
  auto finished = EventsOf(15);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].args.at(0).ToInt(), 1);
  auto status = EventsOf(20);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(Utf8(status[0].args.at(0).ToText()), "已将所选区域复制到剪贴板。");

  // A rectangle reaching past the page keeps only the page's part.
  QRect page(At(origin, 0, 0).toPoint(), At(origin, 595, 842).toPoint());
  Drag(QPointF(2, 200), QPointF(page.left() + 50, 300));
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(100, 200));
  EXPECT_EQ(CountOf(15), 2);
}

}  // namespace

namespace {

TEST_F(ToolsTest, TheHandToolTakesOverWhenTheProgramEndsTheSnapshot) {
  Open(Fixture("multi.pdf"));
  current_ = this;
  ASSERT_TRUE(host_.BindEvent(15, &ToolsTest::ResetTool, 15));
  SelectTool("Snapshot Tool");
  QPointF origin = ShowPageTop(1);
  Drag(At(origin, 60, 60), At(origin, 200, 120));
  EXPECT_EQ(CountOf(15), 1);
  EXPECT_EQ(Get(kTool).ToText(), "Hand Tool");
  // The next drag pans instead of taking another picture.
  Put(kZoom, "0I", AxVariant::FromInt(200));
  QPoint before = ScrollPosition();
  Drag(QPointF(400, 400), QPointF(400, 300));
  EXPECT_EQ(ScrollPosition(), before + QPoint(0, 100));
  EXPECT_EQ(CountOf(15), 1);
}

}  // namespace
