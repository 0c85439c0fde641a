// Documents given by address: fetched off the UI thread through the
// project's own transfer, bounded in size and time, http and https only,
// and cancelled by Esc.
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QThread>

#include "tests/http/local_server.h"
#include "viewer_host_fixture.h"

namespace {

constexpr int kOpenDocument = 15, kPageCount = 2, kPath = 13;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DownloadTest : public ViewerHostTest {
 protected:
  void SetUp() override {
    ViewerHostTest::SetUp();
    QFile pdf(QString::fromStdString(Fixture("multi.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    std::string atlas = pdf.readAll().toStdString();
    server_->Get("/atlas.pdf", [atlas](const httplib::Request&, httplib::Response& res) {
      res.set_content(atlas, "application/pdf");
    });
    server_->Get("/big.pdf", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(2 << 20, ' '), "application/pdf");
    });
    // A byte every 100 ms, without end: never silent, never done.
    server_->Get("/trickle.pdf", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/pdf", [this](size_t, httplib::DataSink& sink) {
        QThread::msleep(100);
        return !stopping_ && sink.write("%", 1);
      });
    });
    port_ = server_.Start();
  }
  void TearDown() override {
    stopping_ = true;
    SetDownloadLimits(0, 0);
    ViewerHostTest::TearDown();
  }
  std::string Url(const char* name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  int LastOpenError() const {
    auto errors = EventsOf(17);
    return errors.empty() ? 0 : errors.back().args.at(0).ToInt();
  }
  std::string LastStatus() const {
    auto texts = EventsOf(20);
    return texts.empty() ? "" : texts.back().args.at(0).ToText();
  }

  LocalServer server_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};

TEST_F(DownloadTest, OpensADownloadedDocumentAndRefusesWhatPassesItsBounds) {
  Open(Url("atlas.pdf"));
  EXPECT_EQ(CountOf(17), 0);
  EXPECT_EQ(Get(kPageCount).ToInt(), 5);
  EXPECT_EQ(Get(kPath).ToText(), Url("atlas.pdf"));

  SetDownloadLimits(1 << 20, 500);
  struct Case {
    std::string url;
    int code;
    const char* status;
  } cases[] = {
      {Url("big.pdf"), 7, "larger than 1 MB"},
      {Url("trickle.pdf"), 7, "in time"},         // the whole download's deadline
      {Url("missing.pdf"), 7, "answered 404"},
      {"ftp://127.0.0.1:" + std::to_string(port_) + "/atlas.pdf", 6, "Only http and https"},
      {"file:///etc/passwd", 2, ""},              // a local file, not a download
  };
  for (const Case& c : cases) {
    ClearEvents();
    Open(c.url);
    EXPECT_EQ(LastOpenError(), c.code) << c.url;
    EXPECT_TRUE(Contains(LastStatus(), c.status)) << c.url << ": " << LastStatus();
    EXPECT_EQ(Get(kPageCount).ToInt(), 0) << c.url;
  }
}

TEST_F(DownloadTest, RunsBesideTheWindowAndEscCancelsIt) {
  SetDownloadLimits(0, 20000);
  Call(22, "");
  Call(kOpenDocument, "0T0T", {AxVariant::FromText(Url("trickle.pdf")), AxVariant::FromText("")});
  // The call came back at once; the window goes on while bytes arrive.
  EXPECT_EQ(CountOf(2) + CountOf(17), 0);
  // The progress reaches the program's status line as it goes.
  for (int i = 0; i < 500 && !Contains(LastStatus(), " KB"); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  EXPECT_TRUE(Contains(LastStatus(), "Downloading")) << LastStatus();
  EXPECT_TRUE(Contains(LastStatus(), " KB")) << LastStatus();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(static_cast<QAbstractScrollArea*>(PageView())->viewport(), &esc);
  ASSERT_TRUE(WaitForOpen(0, 2000)) << "Esc ends the download at once";
  EXPECT_EQ(LastOpenError(), 7);
  EXPECT_TRUE(Contains(LastStatus(), "cancelled")) << LastStatus();
  EXPECT_EQ(Get(kPageCount).ToInt(), 0);

  // A document opened while another downloads takes its place.
  Call(kOpenDocument, "0T0T", {AxVariant::FromText(Url("trickle.pdf")), AxVariant::FromText("")});
  ClearEvents();
  Open(Url("atlas.pdf"));
  EXPECT_EQ(Get(kPageCount).ToInt(), 5);
  EXPECT_EQ(CountOf(17), 0);
}

}  // namespace
