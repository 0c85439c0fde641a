/*
 * Hosts the control library in a window for each test and drives it through the host's dispatch
 * calls. SetUp loads the library beside the test executable, registers it, installs Respond as its
 * dialog responder and binds events 1 to 24 to RecordEvent, so fired events land in events_ in
 * arrival order. Answer queues dialog answers and DialogTexts reads shown texts, both through
 * file-level maps that SetUp empties. Text crosses to the control as GBK, converted through UTF-16
 * by Gbk and Utf8.
 */
#include "viewer_host_fixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <cstdlib>
#include <deque>

#include "gbk_text.h"
#include "native_window.h"

std::vector<RecordedEvent> ViewerHostTest::events_;

namespace {

// Per dialog name, the answers still to give, taken front first.
std::map<std::string, std::deque<std::string>> g_answers;
std::map<std::string, std::vector<std::string>> g_dialogTexts;

// Records every text shown, then returns 0 when no answer is left or the next is "<cancel>" (which
// is used up); otherwise copies the answer, cut to size by snprintf, and returns 1.
int Respond(const char* dialog, const char* text, char* answer, int size) {
  g_dialogTexts[dialog].push_back(text);
  auto& queue = g_answers[dialog];
  if (queue.empty() || queue.front() == "<cancel>") {
    if (!queue.empty()) queue.pop_front();
    return 0;
  }
  std::snprintf(answer, size, "%s", queue.front().c_str());
  queue.pop_front();
  return 1;
}

void* ControlLibrary() {
  // Loaded once per process, so a failed dlopen stays null for every later test.
  static void* library = [] {
    char exe[4096] = {0};
    // readlink does not end the string; n bounds it, and a failure leaves an empty folder.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = std::string(exe, n > 0 ? n : 0);
    folder = folder.substr(0, folder.rfind('/'));
    return dlopen((folder + "/" MORVANE_CORE_FILE_NAME).c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return library;
}


}  // namespace

void ViewerHostTest::RecordEvent(intptr_t id, std::vector<AxVariant>& args) {
  events_.push_back({static_cast<int>(id), args});
  // Event 21 gets false back in its first argument; the recorded copy keeps the value it arrived
  // with.
  if (id == 21) args[0] = AxVariant::FromBool(false);
}

std::string Gbk(const std::string& utf8) {
  QString s = QString::fromStdString(utf8);
  return axhost::Utf16ToGbk(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()));
}

std::string Utf8(const std::string& gbk) {
  std::u16string u = axhost::GbkToUtf16(gbk);
  return QString::fromUtf16(u.data(), u.size()).toStdString();
}

void ViewerHostTest::SetUp() {
  events_.clear();
  g_answers.clear();
  g_dialogTexts.clear();
  char folder[] = "/tmp/viewer-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  temp_ = folder;
  void* library = ControlLibrary();
  ASSERT_NE(library, nullptr) << dlerror();
  auto reg = reinterpret_cast<int32_t (*)()>(dlsym(library, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), 0);
  reinterpret_cast<MorvaneCoreSetResponderFn>(dlsym(library, "MorvaneCoreTest_SetResponder"))(&Respond);
  main_ = std::make_unique<QWidget>();
  main_->resize(900, 700);
  hostWindow_ = host_.CreateControlWindow(native::RegisterWindow(main_.get()), MORVANE_CORE_CLASS_ID, 0, 0, 900, 700, 0);
  ASSERT_TRUE(host_.HasControl()) << host_.LastError();
  main_->show();
  for (int id = 1; id <= 24; ++id) ASSERT_TRUE(host_.BindEvent(id, &ViewerHostTest::RecordEvent, id));
}

void ViewerHostTest::TearDown() {
  // The hosted control goes before the widget its window was made in.
  host_.Destroy();
  main_.reset();
  std::system(("rm -rf '" + temp_ + "'").c_str());
}

AxVariant ViewerHostTest::Call(int dispId, const char* signature, std::vector<AxVariant>& args) {
  AxVariant r = host_.Invoke(dispId, AxHost::kMethod, signature, args);
  // Non-fatal, so a test goes on with whatever the call returned.
  EXPECT_EQ(host_.LastResult(), 0) << "member " << dispId;
  return r;
}

AxVariant ViewerHostTest::Get(int dispId) {
  AxVariant r = host_.Invoke(dispId, AxHost::kPropertyGet, "");
  EXPECT_EQ(host_.LastResult(), 0) << "get " << dispId;
  return r;
}

void ViewerHostTest::Put(int dispId, const char* signature, AxVariant value) {
  host_.Invoke(dispId, AxHost::kPropertyPut, signature, {value});
  EXPECT_EQ(host_.LastResult(), 0) << "put " << dispId;
}

void ViewerHostTest::Open(const std::string& path, const std::string& password) {
  Call(22, "");
  // Opens and failed opens are counted first, so a remote open counts as done when either rises; a
  // path starting with "file:" counts as local.
  int before = CountOf(2) + CountOf(17);
  Call(15, "0T0T", {AxVariant::FromText(Gbk(path)), AxVariant::FromText(Gbk(password))});
  // A document given by address arrives later: wait for it to open or fail.
  if (path.find("://") != std::string::npos && path.rfind("file:", 0) != 0) WaitForOpen(before);
}

bool ViewerHostTest::WaitForOpen(int before, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // Events are pumped so the download can finish; with before 3, one event 2 makes the sum 4 and
  // ends the wait with true.
  while (CountOf(2) + CountOf(17) == before && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return CountOf(2) + CountOf(17) > before;
}

void ViewerHostTest::SetDownloadLimits(uint64_t maxBytes, long phaseMs) {
  reinterpret_cast<MorvaneCoreSetDownloadLimitsFn>(dlsym(ControlLibrary(), "MorvaneCoreTest_SetDownloadLimits"))(
      maxBytes, phaseMs);
}

std::vector<RecordedEvent> ViewerHostTest::EventsOf(int id) const {
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.id == id) out.push_back(e);
  return out;
}

void ViewerHostTest::Answer(const std::string& dialog, std::vector<std::string> answers) {
  g_answers[dialog] = std::deque<std::string>(answers.begin(), answers.end());
}

std::vector<std::string> ViewerHostTest::DialogTexts(const std::string& dialog) const {
  auto found = g_dialogTexts.find(dialog);
  return found == g_dialogTexts.end() ? std::vector<std::string>{} : found->second;
}

QWidget* ViewerHostTest::HostWindow() const { return native::WindowWidget(hostWindow_); }

QWidget* ViewerHostTest::PageView() const {
  auto fn = reinterpret_cast<MorvaneCorePageViewFn>(dlsym(ControlLibrary(), "MorvaneCoreTest_PageView"));
  return static_cast<QWidget*>(fn(HostWindow()));
}

QPointF ViewerHostTest::PageToViewport(int page, QPointF p) const {
  auto fn = reinterpret_cast<MorvaneCorePageToViewportFn>(dlsym(ControlLibrary(), "MorvaneCoreTest_PageToViewport"));
  double x = -1, y = -1;
  // A missing hook or a page not laid out gives a failure and (-1, -1).
  EXPECT_TRUE(fn && fn(HostWindow(), page, p.x(), p.y(), &x, &y)) << "page " << page << " is not laid out";
  return QPointF(x, y);
}

int ViewerHostTest::WaitRendered() {
  auto fn = reinterpret_cast<MorvaneCoreWaitRenderedFn>(dlsym(ControlLibrary(), "MorvaneCoreTest_WaitRendered"));
  // Waits at most 10000 ms and returns what the hook returns.
  return fn(HostWindow(), 10000);
}
