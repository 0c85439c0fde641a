#include "platform/win32/message_box.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/codepage.h"
#include "platform/win32/native/native_window.h"

namespace win32 {
namespace {
std::function<int(const MessageBoxRecord&)>& Answer() {
  static std::function<int(const MessageBoxRecord&)> handler;
  return handler;
}

// A message box may be needed before the UI kit made its application object
// (a fatal binding error); make one when a display is there.
bool EnsureApplication() {
  if (QApplication::instance()) return true;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    return false;
  static int argc = 1;
  static char name[] = "quillet";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  return true;
}
}  // namespace

void SetMessageBoxAnswerForTesting(std::function<int(const MessageBoxRecord&)> handler) {
  Answer() = std::move(handler);
}

int MessageBoxWithButtons(HWND owner, const std::string& text, const std::string& caption, UINT type,
                          const std::vector<std::string>& buttons) {
  MessageBoxRecord record{owner, text, caption, type, buttons};
  if (Answer()) return Answer()(record);
  QString body = QString::fromStdString(GbkToUtf8(record.text));
  QString title = QString::fromStdString(GbkToUtf8(record.caption));
  // Without a screen (no display, or the offscreen platform) nobody could
  // answer the box: the text goes to stderr and the box counts as confirmed.
  if (!EnsureApplication() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
    std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), body.toUtf8().constData());
    return IDOK;
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (type & 0xF0) {
    case MB_ICONHAND: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONASTERISK: icon = QMessageBox::Information; break;
  }
  QMessageBox::StandardButtons standard = QMessageBox::NoButton;
  std::vector<QMessageBox::StandardButton> order = {QMessageBox::Ok};
  if ((type & 0xF) == MB_OKCANCEL) order = {QMessageBox::Ok, QMessageBox::Cancel};
  if ((type & 0xF) == MB_YESNO) order = {QMessageBox::Yes, QMessageBox::No};
  if ((type & 0xF) == MB_YESNOCANCEL) order = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
  for (QMessageBox::StandardButton b : order) standard |= b;
  QMessageBox box(icon, title.isEmpty() ? QStringLiteral("错误") : title, body, standard,
                  native::WindowWidget(owner));
  // Task-modal boxes and boxes without an owner block every window.
  box.setWindowModality(owner && !(type & MB_TASKMODAL) ? Qt::WindowModal : Qt::ApplicationModal);
  // The buttons speak the program's language, as on a Chinese system.
  if (auto* b = box.button(QMessageBox::Ok)) b->setText(QStringLiteral("确定"));
  if (auto* b = box.button(QMessageBox::Cancel)) b->setText(QStringLiteral("取消"));
  if (auto* b = box.button(QMessageBox::Yes)) b->setText(QStringLiteral("是(&Y)"));
  if (auto* b = box.button(QMessageBox::No)) b->setText(QStringLiteral("否(&N)"));
  for (size_t i = 0; i < order.size() && i < record.buttons.size(); ++i)
    if (auto* b = box.button(order[i])) b->setText(QString::fromStdString(GbkToUtf8(record.buttons[i])));
  native::RegisterWindow(&box);
  switch (box.exec()) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
  }
}

}  // namespace win32

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
  return win32::MessageBoxWithButtons(owner, text ? text : "", caption ? caption : "", type, {});
}
