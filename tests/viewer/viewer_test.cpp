/*
 * Tests of the viewer control, made and driven through the ActiveX host fixture as the program
 * does it. Each test opens fixture PDFs, calls members by DISPID with a signature string, and then
 * checks three things: results and arguments written back, the events recorded in the fixture's
 * shared list, and the Qt widgets the control builds. In a signature each pair is one argument,
 * with its type letter second; a pair starting with 1 marks an argument the control writes back,
 * as the reads after members 26 and 98 show. Tests clear the event list before the step they
 * check, so counts cover only that step.
 */
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QMouseEvent>
#include <QWheelEvent>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QThread>
#include <fstream>

#include "viewer_host_fixture.h"

namespace {

// DISPIDs of the methods the tests call by name; every other member is called by its bare number.
constexpr int kOpenDocument = 15, kCloseDocument = 22, kPrint = 35, kSaveAs = 45, kPageText = 54,
              kDocumentInfo = 67, kMenuItems = 69, kSavePages = 88, kLanguage = 95, kRotatePage = 32,
              kPageSize = 98, kCustomMenuOnly = 105, kSaveOver = 46;
// DISPIDs of the properties read and put by name.
constexpr int kPageCount = 2, kCurrentPage = 3, kRotation = 4, kZoom = 5, kTool = 7, kModified = 12, kPath = 13;

// The host takes GBK text, so UTF-8 literals are converted before they are passed in.
AxVariant Text(const std::string& utf8) { return AxVariant::FromText(Gbk(utf8)); }
AxVariant Int(int64_t v) { return AxVariant::FromInt(v); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using ViewerTest = ViewerHostTest;

// Every member the control declares must accept a call with its own DISPID, kind and signature,
// and DISPIDs outside the set must be refused.
TEST_F(ViewerTest, AnswersEveryMemberByDispidKindAndSignature) {
  Open(Fixture("multi.pdf"));
  // DISPID and argument signature of each method; an empty signature means the call takes no
  // arguments.
  const std::pair<int, const char*> methods[] = {
      {15, "0T0T"}, {16, "0S0b"}, {17, "0b"}, {18, "0b"}, {19, "0b"}, {20, "0I"}, {21, "0T0T"}, {22, ""},
      {23, "0I0I0T"}, {24, "0b"}, {25, "1I"}, {26, "1I"}, {27, "0T0T0b0b"}, {28, ""}, {30, ""}, {31, ""},
      {32, "0I0S"}, {33, ""}, {34, ""}, {35, ""}, {36, "0b"}, {37, ""}, {38, "0S"}, {39, "0T"},
      {40, "0I0F0F0F0F"}, {41, ""}, {42, "0I0F0F1I1I"}, {43, "0T"}, {44, "0T"}, {45, "0T"}, {46, ""},
      {47, "0T0b0b"}, {48, "0T0b0b0I"}, {49, "0b"}, {50, "0T"}, {51, "0b"}, {54, "0I"},
      {55, "0I0F0F0F0F0T0S0S"}, {56, "0T0b"}, {57, ""}, {58, "0T"}, {59, "0V0I0T"}, {60, "0T"}, {61, "0T"},
      {62, "0S"}, {63, "0S0S"}, {64, "0S0S1F1F1F1F"}, {65, "0S0S1T1T1I"}, {66, ""}, {67, ""}, {68, ""},
      {69, "0T"}, {70, ""}, {71, ""}, {72, "0F0F0F0F"}, {76, "0b"}, {79, "0S"}, {81, ""}, {82, ""},
      {83, "0C0T"}, {84, "0b"}, {85, "0S"}, {86, "0S0T0F0F0S0I0S0S0S"}, {88, "0T0T"},
      {89, "0S0I0I0F0F0F0F0I"}, {90, "0S"}, {91, "0S"}, {92, ""}, {93, ""}, {94, "0T"}, {95, "0T"}, {96, "0b"},
      {97, "0T"}, {98, "0I0I1I1F1F"}, {99, "0b"}, {100, "1I"}, {101, "0I0I"}, {102, "0I0F0F"}, {103, "1I"},
      {104, ""}, {105, "0b"}, {106, "0T0T0T0I0T0T0b"}, {107, "0T0T0T0I0T"}, {108, "0I"}, {109, ""},
      {110, "0S"}, {111, "1I1I"}, {112, "0I"}, {113, "0T"}, {114, "0I"}, {115, "0T"}, {116, "0b"}, {117, ""},
      {118, ""}, {119, "1S1S"}, {120, ""}, {121, "0T"}, {122, "0I1I1I"}, {123, "0T"}, {124, "0V0b0b"},
      {125, "0T"}, {126, "0T0T0V0b0b"}, {127, "0T"}, {128, "0I0I0V0V0V"}, {129, "0V0V"}, {-552, ""}};
  // Properties are each read once and put once with the signature of their value.
  const std::pair<int, const char*> properties[] = {{1, "0T"}, {2, "0I"},  {3, "0I"},  {4, "0S"},  {5, "0I"},
                                                    {6, "1I"}, {7, "0T"},  {8, "0S"},  {9, "0I"},  {10, "1I"},
                                                    {11, "0b"}, {12, "0b"}, {13, "0T"}, {14, "0T"}};
  // Builds one default argument per signature pair: empty text for 'T', integer 0 for every other
  // type. The loop reads the type letters at odd indices and stops at the first incomplete pair.
  // For example, "0T0b" gives text "" at i=1 and 0 at i=3, and "" gives no arguments because
  // signature[0] is already the terminator.
  auto defaults = [](const char* signature) {
    std::vector<AxVariant> args;
    for (size_t i = 1; signature[i - 1] && signature[i]; i += 2)
      args.push_back(signature[i] == 'T' ? AxVariant::FromText("") : AxVariant::FromInt(0));
    return args;
  };
  // The 14 properties count twice, once for get and once for put, making 28; so the method table
  // must hold 106 entries to reach 134.
  EXPECT_EQ(std::size(methods) + 2 * std::size(properties), 134u);
  for (const auto& [id, signature] : methods) {
    auto args = defaults(signature);
    // LastResult of 0 means the host accepted the call; any other value means it was refused.
    host_.Invoke(id, AxHost::kMethod, signature, args);
    EXPECT_EQ(host_.LastResult(), 0) << "method " << id;
  }
  for (const auto& [id, signature] : properties) {
    host_.Invoke(id, AxHost::kPropertyGet, "");
    EXPECT_EQ(host_.LastResult(), 0) << "get " << id;
    auto args = defaults(signature);
    host_.Invoke(id, AxHost::kPropertyPut, signature, args);
    EXPECT_EQ(host_.LastResult(), 0) << "put " << id;
  }
  // DISPIDs the control does not have are refused.
  for (int missing : {29, 52, 53, 73, 74, 75, 77, 78, 80, 87, 130}) {
    // These numbers are gaps in the method table and the first number past it, so a control that
    // answered every DISPID would fail here.
    host_.Invoke(missing, AxHost::kMethod, "");
    EXPECT_NE(host_.LastResult(), 0) << missing;
  }
  // Events 1 to 24 exist; no others.
  EXPECT_FALSE(host_.BindEvent(25, &ViewerHostTest::RecordEvent, 25));
  EXPECT_FALSE(host_.BindEvent(0, &ViewerHostTest::RecordEvent, 0));
}

// Members without a use of their own accept their arguments and leave
// everything as it was: no result, by-reference arguments as given, no
// event, the document and the view unchanged. Kept properties give back
// what was put.
TEST_F(ViewerTest, MembersWithoutAUseChangeNothingAndKeptPropertiesKeepTheirValue) {
  Open(Fixture("multi.pdf"));
  // Page and zoom are moved off their defaults first, so that a member that reset them would show
  // in the state comparison.
  Put(kCurrentPage, "0I", Int(2));
  Put(kZoom, "0I", Int(150));
  // Snapshot of the integer-valued properties, compared whole before and after the idle calls.
  const auto state = [this] {
    return std::vector<int64_t>{Get(kPageCount).ToInt(), Get(kCurrentPage).ToInt(), Get(kZoom).ToInt(),
                                Get(kRotation).ToInt(), Get(kModified).ToInt(), Get(11).ToInt(),
                                Get(9).ToInt()};
  };
  const std::vector<int64_t> before = state();
  const std::string tool = Get(kTool).ToText(), path = Get(kPath).ToText(), user = Get(1).ToText();
  // Events from opening are dropped, so that any event raised by the idle calls is left in the
  // list.
  ClearEvents();
  const std::pair<int, const char*> idle[] = {
      {21, "0T0T"}, {23, "0I0I0T"}, {24, "0b"}, {27, "0T0T0b0b"}, {36, "0b"}, {38, "0S"},
      {40, "0I0F0F0F0F"}, {42, "0I0F0F1I1I"}, {47, "0T0b0b"}, {48, "0T0b0b0I"}, {55, "0I0F0F0F0F0T0S0S"},
      {56, "0T0b"}, {58, "0T"}, {59, "0V0I0T"}, {60, "0T"}, {61, "0T"}, {62, "0S"}, {63, "0S0S"},
      {64, "0S0S1F1F1F1F"}, {65, "0S0S1T1T1I"}, {66, ""}, {68, ""}, {70, ""}, {71, ""}, {72, "0F0F0F0F"},
      {79, "0S"}, {81, ""}, {82, ""}, {83, "0C0T"}, {84, "0b"}, {85, "0S"}, {86, "0S0T0F0F0S0I0S0S0S"},
      {89, "0S0I0I0F0F0F0F0I"}, {90, "0S"}, {91, "0S"}, {92, ""}, {93, ""}, {94, "0T"}, {96, "0b"},
      {97, "0T"}, {99, "0b"}, {104, ""}, {106, "0T0T0T0I0T0T0b"}, {107, "0T0T0T0I0T"}, {108, "0I"},
      {109, ""}, {110, "0S"}, {112, "0I"}, {113, "0T"}, {114, "0I"}, {115, "0T"}, {117, ""}, {118, ""},
      {120, ""}, {121, "0T"}, {124, "0V0b0b"}, {126, "0T0T0V0b0b"}, {127, "0T"}, {128, "0I0I0V0V0V"},
      {129, "0V0V"}};
  for (const auto& [id, signature] : idle) {
    std::vector<AxVariant> args;
    // Here i walks the even indices and the type letter sits at i+1. Each value differs from a
    // default (text "kept", 2.5, true, a null object, 7), so an argument overwritten by the
    // control would not compare equal.
    for (size_t i = 0; signature[i]; i += 2) {
      const char type = signature[i + 1];
      args.push_back(type == 'T'   ? Text("kept")
                     : type == 'F' ? AxVariant::FromReal(2.5, AxVariant::Type::Float)
                     : type == 'b' ? AxVariant::FromBool(true)
                     : type == 'C' ? AxVariant::FromObject(nullptr)
                                   : Int(7));
    }
    // A copy of the arguments as given, to detect any argument the call writes back.
    const std::vector<AxVariant> given = args;
    const AxVariant result = host_.Invoke(id, AxHost::kMethod, signature, args);
    EXPECT_EQ(host_.LastResult(), 0) << id;
    EXPECT_TRUE(result.IsEmpty()) << id;
    // Both the text form and the real form of each argument are compared, so a change of type is
    // caught as well as a change of value.
    for (size_t i = 0; i < args.size(); ++i) {
      EXPECT_EQ(args[i].ToText(), given[i].ToText()) << id << " argument " << i;
      EXPECT_EQ(args[i].ToReal(), given[i].ToReal()) << id << " argument " << i;
    }
  }
  // Puts of what only the document decides are ignored.
  Put(kPageCount, "0I", Int(99));
  // Page count and modified state come from the document, so these puts must leave the snapshot as
  // it was.
  Put(kModified, "0b", AxVariant::FromBool(true));
  EXPECT_EQ(state(), before);
  EXPECT_EQ(Get(kTool).ToText(), tool);
  EXPECT_EQ(Get(kPath).ToText(), path);
  EXPECT_EQ(Get(1).ToText(), user);
  // gtest builds the message only when the check fails, so front() is read only when at least one
  // event exists.
  EXPECT_TRUE(events_.empty()) << "first event " << events_.front().id;

  // Properties that store what is put: each starts at 0 and must return the same value with its
  // own variant type, so 8 comes back as a Short.
  const struct {
    int id;
    const char* signature;
    int64_t value;
    AxVariant::Type type;
  } kept[] = {{6, "1I", 42, AxVariant::Type::Int}, {8, "0S", 3, AxVariant::Type::Short},
              {10, "1I", -5, AxVariant::Type::Int}};
  for (const auto& k : kept) {
    EXPECT_EQ(Get(k.id).ToInt(), 0) << k.id;
    Put(k.id, k.signature, Int(k.value));
    const AxVariant got = Get(k.id);
    EXPECT_EQ(got.ToInt(), k.value) << k.id;
    EXPECT_EQ(got.type, k.type) << k.id;
  }
  // A title put is kept for a document without one of its own.
  Call(kCloseDocument, "");
  Put(14, "0T", Text("题名"));
  EXPECT_EQ(Utf8(Get(14).ToText()), "题名");
}

TEST_F(ViewerTest, OpensPagesZoomsRotatesAndCloses) {
  // Without a document: empty answers, and a zoom that is kept.
  EXPECT_EQ(Get(kPageCount).ToInt(), 0);
  EXPECT_EQ(Get(kPath).ToText(), "");
  // A zoom put without a document is kept and read back unchanged.
  Put(kZoom, "0I", Int(250));
  EXPECT_EQ(Get(kZoom).ToInt(), 250);

  Open(Fixture("multi.pdf"));
  // No event 17 means the open raised no error; event 2 reports the page count, and event 20
  // carries a status line naming the file.
  EXPECT_EQ(CountOf(17), 0);
  EXPECT_EQ(Get(kPageCount).ToInt(), 5);
  EXPECT_EQ(Utf8(Get(kPath).ToText()), Fixture("multi.pdf"));
  ASSERT_EQ(CountOf(2), 1);
  EXPECT_EQ(EventsOf(2)[0].args[0].ToInt(), 5);
  ASSERT_EQ(CountOf(20), 1);
  EXPECT_TRUE(Contains(EventsOf(20)[0].args[0].ToText(), "multi.pdf"));
  // The current page counts from 0, so a freshly opened document reports 0.
  EXPECT_EQ(Get(kCurrentPage).ToInt(), 0);

  Put(kCurrentPage, "0I", Int(3));
  EXPECT_EQ(Get(kCurrentPage).ToInt(), 3);
  std::vector<AxVariant> ref{Int(0)};
  // Member 26 writes the current page back into its by-reference argument counting from 1, so
  // index 3 reads as 4.
  Call(26, "1I", ref);
  EXPECT_EQ(ref[0].ToInt(), 4);  // the same page counted from 1
  // Going to page 2, counted from 1, sets the current page index to 1.
  Call(20, "0I", {Int(2)});      // GoToPage, counted from 1
  EXPECT_EQ(Get(kCurrentPage).ToInt(), 1);

  ClearEvents();
  Put(kZoom, "0I", Int(150));
  EXPECT_EQ(Get(kZoom).ToInt(), 150);
  // Zoom values 0, 1 and 2 are not percentages: 0 reads back as 100, and 1 and 2 give the fit-page
  // and fit-width zooms.
  Put(kZoom, "0I", Int(0));
  EXPECT_EQ(Get(kZoom).ToInt(), 100);
  Put(kZoom, "0I", Int(1));
  int fitPage = static_cast<int>(Get(kZoom).ToInt());
  Put(kZoom, "0I", Int(2));
  int fitWidth = static_cast<int>(Get(kZoom).ToInt());
  EXPECT_GT(fitWidth, fitPage);  // portrait pages in a wide window
  // Too large a zoom is clamped to 6400.
  Put(kZoom, "0I", Int(99999));
  EXPECT_EQ(Get(kZoom).ToInt(), 6400);
  // Five puts of zoom, from 150 down to the clamped 99999, raise exactly five events 3.
  EXPECT_EQ(CountOf(3), 5);  // one event 3 per change
  EXPECT_EQ(Get(kCurrentPage).ToInt(), 1);  // zooming keeps the page

  // Rotation is counted in quarter turns and read back modulo 4: 4 gives 0, 5 gives 1 and -1 gives
  // 3.
  for (auto [put, got] : {std::pair{1, 1}, {3, 3}, {4, 0}, {5, 1}, {-1, 3}}) {
    Put(kRotation, "0S", Int(put));
    EXPECT_EQ(Get(kRotation).ToInt(), got) << put;
  }

  // Closing raises event 4 and empties the page count, the path and the page text.
  Call(kCloseDocument, "");
  EXPECT_EQ(CountOf(4), 1);
  EXPECT_EQ(Get(kPageCount).ToInt(), 0);
  EXPECT_EQ(Get(kPath).ToText(), "");
  EXPECT_EQ(Call(kPageText, "0I", {Int(1)}).ToText(), "");
}

TEST_F(ViewerTest, ReportsEachKindOfOpenFailureWithItsCode) {
  // The password dialog is cancelled, so the encrypted fixture fails with its own code instead of
  // opening.
  Answer("password", {"<cancel>"});
  struct Case {
    std::string path;
    int code;
  };
  // Each path with the code event 17 must carry. Code 1 is a path that cannot be read, 2 is
  // content that is no PDF, 3 is a password not given, 6 is an address that cannot be fetched at
  // all, and 7 is a download that fails; 4 and 5 come from their fixtures.
  std::vector<Case> cases = {
      {"", 1},
      {Fixture("missing.pdf"), 1},
      {std::string(VIEWER_PDFS), 1},  // a folder
      {Fixture("notpdf.pdf"), 2},
      {Fixture("truncated.pdf"), 2},
      {Fixture("encrypted.pdf"), 3},
      {Fixture("unsupported.pdf"), 4},
      {Fixture("certificate.pdf"), 5},
      {"http://", 6},
      {"gopher://example.org/x.pdf", 6},
      {"http://127.0.0.1:1/atlas.pdf", 7},
  };
  // What cannot be read whole and at once fails at once: a FIFO nobody
  // writes to, a link to an endless device.
  std::string fifo = TempPath("fifo.pdf"), zero = TempPath("zero.pdf");
  // Reading a FIFO that no one writes to would block, and /dev/zero never ends; both must fail at
  // once with code 1.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  cases.push_back({fifo, 1});
  cases.push_back({zero, 1});
  ClearEvents();
  // The FIFO is opened once alone, to check that the status line in event 20 gives the reason.
  Open(fifo);
  ASSERT_EQ(CountOf(20), 1);
  EXPECT_TRUE(Contains(EventsOf(20)[0].args[0].ToText(), "not a regular file")) << "the page line says why";
  for (const Case& c : cases) {
    ClearEvents();
    Open(c.path);
    auto errors = EventsOf(17);
    ASSERT_EQ(errors.size(), 1u) << c.path;
    EXPECT_EQ(errors[0].args.at(0).ToInt(), c.code) << c.path;
    // The error code arrives as a Short variant.
    EXPECT_EQ(errors[0].args[0].type, AxVariant::Type::Short);
    EXPECT_EQ(Get(kPageCount).ToInt(), 0) << c.path;
  }
  // A damaged file that can be repaired opens, and says so.
  ClearEvents();
  Open(Fixture("damaged.pdf"));
  EXPECT_EQ(CountOf(17), 0);
  EXPECT_EQ(Get(kPageCount).ToInt(), 5);
  ASSERT_EQ(CountOf(20), 1);
  EXPECT_TRUE(Contains(EventsOf(20)[0].args[0].ToText(), "repaired"));
  ClearEvents();
  Open(Fixture("multi.pdf"));
  EXPECT_FALSE(Contains(EventsOf(20).at(0).args[0].ToText(), "repaired"));
  // Windows-style separators in a path are accepted.
  std::string windows = Fixture("multi.pdf");
  // Only the last '/' is turned into a backslash, and the file must still open.
  windows.replace(windows.rfind('/'), 1, "\\");
  Open(windows);
  EXPECT_EQ(Get(kPageCount).ToInt(), 5);
}

// A web server on 127.0.0.1 serving the fixture folder (Python's own).
class FixtureServer {
 public:
  // Binding port 0 lets the system choose a free loopback port; getsockname reads the port back,
  // and the probe socket is closed so the server can bind that same port.
  FixtureServer() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    close(probe);
    std::string port = std::to_string(port_);
    std::string folder = VIEWER_PDFS;
    const char* argv[] = {"/usr/bin/python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1",
                          "--directory", folder.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server's stderr, where it logs requests, goes to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // If the spawn fails, pid_ stays 0: the destructor then does nothing, and the test's Listening
    // check fails.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // Polls every 25 ms, up to 200 times (about 5 seconds), until a connection to the port
    // succeeds.
    for (int i = 0; i < 200 && pid_ && !Listening(); ++i) QThread::msleep(25);
  }
  ~FixtureServer() {
    if (!pid_) return;
    // The server is stopped with SIGTERM, and waitpid reaps it so no zombie process is left.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string Url(const char* name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  bool Listening() const {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

TEST_F(ViewerTest, DownloadsDocumentsGivenByUrl) {
  FixtureServer server;
  ASSERT_TRUE(server.Listening());
  Open(server.Url("multi.pdf"));
  EXPECT_EQ(CountOf(17), 0);
  EXPECT_EQ(Get(kPageCount).ToInt(), 5);
  // The path property holds the address as given, not a local download location.
  EXPECT_EQ(Get(kPath).ToText(), server.Url("multi.pdf"));
  EXPECT_TRUE(Contains(Call(kPageText, "0I", {Int(1)}).ToText(), "Page 1"));

  // The server answers 404 here, which counts as a failed download (code 7); a file that arrives
  // but is no PDF counts as code 2.
  Open(server.Url("missing.pdf"));  // 404
  ASSERT_EQ(CountOf(17), 1);
  EXPECT_EQ(EventsOf(17)[0].args[0].ToInt(), 7);
  Open(server.Url("notpdf.pdf"));  // arrives, but is no PDF
  ASSERT_EQ(CountOf(17), 2);
  EXPECT_EQ(EventsOf(17)[1].args[0].ToInt(), 2);
}

TEST_F(ViewerTest, AsksForThePasswordUntilItIsRight) {
  // A right password given by the caller opens the file without showing the dialog.
  Open(Fixture("encrypted.pdf"), "secret");
  EXPECT_EQ(Get(kPageCount).ToInt(), 2);
  EXPECT_TRUE(DialogTexts("password").empty());

  // The dialog answers are used in turn, so the first prompt gets the wrong password and the
  // second gets the right one.
  Answer("password", {"wrong", "secret"});
  Open(Fixture("encrypted.pdf"));
  EXPECT_EQ(CountOf(17), 0);
  EXPECT_EQ(Get(kPageCount).ToInt(), 2);
  EXPECT_TRUE(Contains(Utf8(Call(kPageText, "0I", {Int(2)}).ToText()), "Secret page 2"));
  auto prompts = DialogTexts("password");
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_TRUE(Contains(prompts[0], "encrypted.pdf"));
  EXPECT_NE(prompts[0], prompts[1]);  // the second one says the first was wrong

  // A wrong password given by the caller leads to the dialog as well.
  ClearEvents();
  Answer("password", {"<cancel>"});
  // The wrong password given by the caller brings up the dialog; cancelling it then fails the open
  // with code 3.
  Open(Fixture("encrypted.pdf"), "nope");
  ASSERT_EQ(CountOf(17), 1);
  EXPECT_EQ(EventsOf(17)[0].args[0].ToInt(), 3);
}

TEST_F(ViewerTest, ExtractsPageTextInReadingOrderAsGbk) {
  Open(Fixture("multi.pdf"));
  std::string page2 = Call(kPageText, "0I", {Int(2)}).ToText();
  // Lines are joined with CRLF, and the GBK result is converted back to UTF-8 only for the
  // comparison.
  EXPECT_EQ(Utf8(page2),
            "Page 2\r\nQuillet viewer test document, page 2 of 5.\r\n国家建筑标准设计图集\r\n混凝土结构施工图");
  // Pages count from 1 here, so 0 and 6 lie outside the five pages and give empty text.
  EXPECT_EQ(Call(kPageText, "0I", {Int(0)}).ToText(), "");
  EXPECT_EQ(Call(kPageText, "0I", {Int(6)}).ToText(), "");

  // Two columns read row by row: each line joins the left and right text at the same height.
  Open(Fixture("twocolumn.pdf"));
  EXPECT_EQ(Utf8(Call(kPageText, "0I", {Int(1)}).ToText()),
            "Heading line\r\nLeft top Right top\r\nLeft bottom Right bottom");
}

TEST_F(ViewerTest, SavesChangesAndPageSelections) {
  Open(Fixture("multi.pdf"));
  EXPECT_FALSE(Get(kModified).ToBool());
  // Turning page 1 a quarter raises event 12 and marks the document modified.
  Call(kRotatePage, "0I0S", {Int(1), AxVariant::FromInt(1, AxVariant::Type::Short)});
  EXPECT_EQ(CountOf(12), 1);
  EXPECT_TRUE(Get(kModified).ToBool());

  // The name mixes non-ASCII characters and a space, so the path must pass through GBK intact.
  std::string saved = TempPath("中文 saved.pdf");
  Call(kSaveAs, "0T", {Text(saved)});
  // A successful save raises event 24 and no event 22.
  EXPECT_EQ(CountOf(22), 0);
  ASSERT_EQ(CountOf(24), 1);
  Call(kSaveAs, "0T", {Text("")});  // a cancelled dialog: nothing
  EXPECT_EQ(CountOf(24), 1);

  Open(saved);
  // Arguments 3 and 4 are written back with the page width and height in points.
  std::vector<AxVariant> size{Int(1), Int(0), Int(0), AxVariant::FromReal(0), AxVariant::FromReal(0)};
  Call(kPageSize, "0I0I1I1F1F", size);
  // An A4 page of 595 by 842 points reads 842 by 595 after the quarter turn.
  EXPECT_NEAR(size[3].ToReal(), 842, 0.5);  // turned a quarter: width and height swapped
  EXPECT_NEAR(size[4].ToReal(), 595, 0.5);

  // Saving over the open file itself.
  Call(kRotatePage, "0I0S", {Int(2), Int(2)});
  Call(kSaveAs, "0T", {Text(saved)});
  EXPECT_EQ(CountOf(22), 0);
  Open(saved);
  EXPECT_EQ(Get(kPageCount).ToInt(), 5);

  // "1,3-5" keeps pages 1, 3, 4 and 5, four pages in all, so page 2 of the result holds original
  // page 3.
  Call(kSavePages, "0T0T", {Text(TempPath("part.pdf")), Text("1,3-5")});
  Open(TempPath("part.pdf"));
  EXPECT_EQ(Get(kPageCount).ToInt(), 4);
  EXPECT_TRUE(Contains(Call(kPageText, "0I", {Int(2)}).ToText(), "Page 3"));
  // Page 4 of part.pdf is original page 5, so the one-page file reads "Page 5".
  Call(kSavePages, "0T0T", {Text(TempPath("one.pdf")), Text("4")});
  Open(TempPath("one.pdf"));
  EXPECT_EQ(Get(kPageCount).ToInt(), 1);
  EXPECT_TRUE(Contains(Call(kPageText, "0I", {Int(1)}).ToText(), "Page 5"));

  ClearEvents();
  // Ranges that are empty, reversed, beyond the last page, not numeric or badly separated; no file
  // may appear for the first four.
  for (const char* bad : {"0", "2-1", "9", "x", "1,,"}) {
    Call(kSavePages, "0T0T", {Text(TempPath("bad.pdf")), Text(bad)});
    if (std::string(bad) != "1,,") {
      EXPECT_FALSE(QFile::exists(QString::fromStdString(TempPath("bad.pdf")))) << bad;
    }
  }
  // Five ranges give four events 22.
  EXPECT_EQ(CountOf(22), 4);
  ClearEvents();
  Call(kSaveAs, "0T", {Text("/nonexistent-folder/x.pdf")});
  EXPECT_EQ(CountOf(22), 1);
}

// As the workbook saver does: a file marked read-only is not replaced, by
// any of the three ways of saving, and its permissions stay.
TEST_F(ViewerTest, RefusesToReplaceAReadOnlyFile) {
  // A read-only copy of the fixture, used as the target of each way of saving.
  std::string locked = TempPath("locked.pdf");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(Fixture("multi.pdf")), QString::fromStdString(locked)));
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  // Masks st_mode to the permission bits, including the setuid, setgid and sticky bits.
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  Open(Fixture("multi.pdf"));
  Call(kRotatePage, "0I0S", {Int(1), AxVariant::FromInt(1, AxVariant::Type::Short)});
  ClearEvents();
  // The three ways of saving are save-as, save-pages, and saving over the open file itself.
  Call(kSaveAs, "0T", {Text(locked)});
  Call(kSavePages, "0T0T", {Text(locked), Text("1")});
  Open(locked);
  Call(kRotatePage, "0I0S", {Int(1), AxVariant::FromInt(1, AxVariant::Type::Short)});
  Call(kSaveOver, "");
  auto errors = EventsOf(22);
  ASSERT_EQ(errors.size(), 3u);
  for (const auto& e : errors) EXPECT_TRUE(Contains(e.args.at(0).ToText(), "read-only")) << e.args[0].ToText();
  EXPECT_EQ(CountOf(24), 0);
  // The file keeps mode 0444 and still opens with all 5 pages.
  EXPECT_EQ(modeOf(locked), 0444u);
  Open(locked);
  EXPECT_EQ(Get(kPageCount).ToInt(), 5);
  QDir folder(QString::fromStdString(temp_));
  // A pattern of locked.pdf.* checks that no temporary file made for the save is left beside the
  // target.
  EXPECT_EQ(folder.entryList({"locked.pdf.*"}, QDir::Files).size(), 0) << "no temporary file is left";

  // A file that may be written keeps its permissions when it is replaced.
  std::string shared = TempPath("shared.pdf");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(Fixture("multi.pdf")), QString::fromStdString(shared)));
  // A file that may be written is replaced, and its mode of 0664 is kept.
  ASSERT_EQ(chmod(shared.c_str(), 0664), 0);
  Call(kSaveAs, "0T", {Text(shared)});
  EXPECT_EQ(CountOf(24), 1);
  EXPECT_EQ(modeOf(shared), 0664u);
}

TEST_F(ViewerTest, ContextMenuRaisesEvent11WithTheItemNumber) {
  Open(Fixture("multi.pdf"));
  // Custom menu items are given as one comma-separated list and are numbered from 1 in that order.
  Call(kMenuItems, "0T", {Text("打印,用本机默认PDF软件打开,查看文档信息")});
  Call(kCustomMenuOnly, "0b", {AxVariant::FromBool(true)});
  QWidget* viewport = static_cast<QAbstractScrollArea*>(PageView())->viewport();
  auto rightClick = [&] {
    // A mouse context-menu event at (100, 100) in the viewport is what opens the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), viewport->mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(viewport, &event);
  };
  // The answers pick item 2, then cancel, then pick item 3, so exactly two events 11 are raised.
  Answer("contextmenu", {"2", "<cancel>", "3"});
  rightClick();
  rightClick();
  rightClick();
  auto chosen = EventsOf(11);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].args[0].ToInt(), 2);
  EXPECT_EQ(chosen[0].args[0].type, AxVariant::Type::Short);
  EXPECT_EQ(chosen[1].args[0].ToInt(), 3);
  // The dialog sees the custom items joined with newlines.
  EXPECT_EQ(DialogTexts("contextmenu").at(0), "打印\n用本机默认PDF软件打开\n查看文档信息");

  // Without "custom only" the control's own items follow; they raise no event 11.
  Call(kCustomMenuOnly, "0b", {AxVariant::FromBool(false)});
  ClearEvents();
  // With three custom items, 4 is the first built-in item; it zooms in, so one event 3 and no
  // event 11.
  Answer("contextmenu", {"4"});  // the first built-in item: zoom in
  rightClick();
  EXPECT_EQ(CountOf(11), 0);
  EXPECT_EQ(CountOf(3), 1);
}

TEST_F(ViewerTest, MouseInputRaisesZoomAndDoubleClickEvents) {
  Open(Fixture("multi.pdf"));
  Put(kZoom, "0I", Int(100));
  ClearEvents();
  auto* view = static_cast<QAbstractScrollArea*>(PageView());
  QWidget* viewport = view->viewport();
  QPointF at(300, 200);
  // One wheel notch (120) with Ctrl held zooms by 10 points: 100 becomes 110, with one event 3.
  QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  EXPECT_EQ(CountOf(3), 1);
  EXPECT_EQ(Get(kZoom).ToInt(), 110);

  // A double-click raises event 14 with three arguments; the first is the page counted from 1.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(viewport, &dbl);
  auto clicks = EventsOf(14);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].args.size(), 3u);
  EXPECT_EQ(clicks[0].args[0].ToInt(), 1);  // page 1
}

// The event-21 handler below captures nothing, so it records link values into this global list.
std::vector<std::string> g_blockedLinks;

TEST_F(ViewerTest, ClickedLinksLeadToTheirPageOrAskTheHost) {
  Open(Fixture("multi.pdf"));
  // At fit width the page has 8 pixels of margin on each side.
  Put(kZoom, "0I", Int(2));  // fit width: the page starts 8 pixels from the left
  auto* view = static_cast<QAbstractScrollArea*>(PageView());
  QWidget* viewport = view->viewport();
  // Pixels per page point: the viewport width less 16 margin pixels, over the 595-point page
  // width. A 1206-pixel viewport gives 1190/595 = 2.
  double scale = (viewport->width() - 16) / 595.0;
  auto clickPageAt = [&](int page, double x, double yFromTop) {
    // Member 102 scrolls so that the top of the given page is at the top of the view.
    Call(102, "0I0F0F", {Int(page), AxVariant::FromReal(0), AxVariant::FromReal(0)});  // page top at the top
    // Page points are turned into viewport pixels after the left margin of 8 and a top offset of
    // 4.
    QPointF at(8 + x * scale, 4 + yFromTop * scale);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
  };
  // 842 - 605 = 237 points from the top: the link's height is given from the page bottom and
  // converted to a distance from the top.
  clickPageAt(3, 100, 842 - 605);
  EXPECT_EQ(Get(kCurrentPage).ToInt(), 4);

  // An external link: event 16 with the address, then event 21 whose flag
  // the host may set to keep the control from opening it.
  ASSERT_TRUE(host_.BindEvent(
      21,
      [](intptr_t, std::vector<AxVariant>& args) {
        // Argument 1 is recorded, and setting argument 0 to true stops the control from opening
        // the address.
        g_blockedLinks.push_back(std::to_string(args.at(1).ToInt()));
        args[0] = AxVariant::FromBool(true);
      },
      0));
  ClearEvents();
  clickPageAt(4, 100, 842 - 605);
  ASSERT_EQ(CountOf(16), 1);
  EXPECT_EQ(EventsOf(16)[0].args[0].ToText(), "https://example.org/atlas");
  ASSERT_EQ(g_blockedLinks.size(), 1u);
  EXPECT_EQ(g_blockedLinks[0], "4");
  // Page index 3 is where member 102 scrolled before the click; the blocked link moves nothing.
  EXPECT_EQ(Get(kCurrentPage).ToInt(), 3);  // nothing moved
}

TEST_F(ViewerTest, DocumentInfoShowsTheFileAndFollowsTheLanguageFile) {
  Open(Fixture("multi.pdf"));
  Call(kDocumentInfo, "");
  auto texts = DialogTexts("info");
  ASSERT_EQ(texts.size(), 1u);
  // The expected size is read from the fixture file itself, in bytes.
  std::string fileSize =
      "File size: " + std::to_string(QFileInfo(QString::fromStdString(Fixture("multi.pdf"))).size()) + " bytes";
  for (std::string part : {"Title: 测试图集", "Author: Test Author", "Subject: Viewer fixtures",
                           "Producer: make_test_pdfs", "Created: 2024-03-15 09:30:00", "Pages: 5",
                           "Page size: 210 x 297 mm", "PDF version: PDF 1.7", fileSize.c_str()})
    EXPECT_TRUE(Contains(texts[0], part)) << part << "\n" << texts[0];

  // The language file changes the dialog's labels; the field values stay the same.
  Call(kLanguage, "0T", {Text("lang_zh_cn.xml")});
  Call(kDocumentInfo, "");
  texts = DialogTexts("info");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(Contains(texts[1], "作者: Test Author")) << texts[1];
  EXPECT_TRUE(Contains(texts[1], "页数: 5"));

  // A missing language file changes nothing.
  Call(kLanguage, "0T", {Text("no_such_language.xml")});
  Call(kDocumentInfo, "");
  EXPECT_TRUE(Contains(DialogTexts("info").at(2), "作者: "));
}

TEST_F(ViewerTest, PrintsRealPages) {
  Open(Fixture("multi.pdf"));
  std::string out = TempPath("printed.pdf");
  // The first print is cancelled and writes nothing; the second prints into out.
  Answer("print", {"<cancel>", out});
  Call(kPrint, "");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
  Call(kPrint, "");
  // Event 9 carries the number of pages printed, 5 here.
  ASSERT_EQ(CountOf(9), 1);
  EXPECT_EQ(EventsOf(9)[0].args[0].ToInt(), 5);
  Open(out);
  EXPECT_EQ(Get(kPageCount).ToInt(), 5);
}

TEST_F(ViewerTest, RendersTheVisiblePagesInTheBackground) {
  Open(Fixture("multi.pdf"));
  Put(kZoom, "0I", Int(2));
  // WaitRendered returns how many tiles were drawn; 0 would mean nothing was rendered.
  int tiles = WaitRendered();
  ASSERT_GT(tiles, 0);
  QImage shot = static_cast<QAbstractScrollArea*>(PageView())->viewport()->grab().toImage();
  // Page 1 is drawn: white paper with dark text on it.
  int dark = 0, white = 0;
  // Every second pixel in each direction is sampled, so about a quarter of the pixels are counted.
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) {
      QColor c = shot.pixelColor(x, y);
      if (c.lightness() < 60) ++dark;
      if (c.lightness() > 250) ++white;
    }
  EXPECT_GT(dark, 20);
  // Because only a quarter of the pixels are sampled, more than w*h/16 white samples means over a
  // quarter of them are paper white.
  EXPECT_GT(white, shot.width() * shot.height() / 16);

  // Rotated and zoomed views render as well.
  Put(kRotation, "0S", Int(1));
  Put(kZoom, "0I", Int(400));
  EXPECT_GT(WaitRendered(), 0);
}

TEST_F(ViewerTest, ToolPropertyAndSwitchesAreKept) {
  // A new control starts with the hand tool, and a tool put raises event 8 carrying the new name.
  EXPECT_EQ(Utf8(Get(kTool).ToText()), "Hand Tool");
  Put(kTool, "0T", Text("Snapshot Tool"));
  EXPECT_EQ(Utf8(Get(kTool).ToText()), "Snapshot Tool");
  ASSERT_EQ(CountOf(8), 1);
  EXPECT_EQ(Utf8(EventsOf(8)[0].args[0].ToText()), "Snapshot Tool");
  // The set-up calls the program makes, in its order, all accepted.
  Call(18, "0b", {AxVariant::FromBool(true)});
  Call(76, "0b", {AxVariant::FromBool(true)});
  Call(17, "0b", {AxVariant::FromBool(true)});
  Call(116, "0b", {AxVariant::FromBool(true)});
  Call(49, "0b", {AxVariant::FromBool(false)});
  Call(19, "0b", {AxVariant::FromBool(false)});
  Call(105, "0b", {AxVariant::FromBool(true)});
  // Member 16 switches the tool bar item at the given Short index: items 0 to 4 off, item 31 on.
  for (int i = 0; i < 5; ++i) Call(16, "0S0b", {AxVariant::FromInt(i, AxVariant::Type::Short), AxVariant::FromBool(false)});
  Call(16, "0S0b", {AxVariant::FromInt(31, AxVariant::Type::Short), AxVariant::FromBool(true)});
  Call(125, "0T", {Text("decrypt.fzip")});
  EXPECT_EQ(CountOf(22), 0);
  // What the switches show: the tool bar is off, and so are its first five
  // items.
  auto* toolbar = HostWindow()->findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  // Switch 19 set to false hides the tool bar, and the first five items are hidden as well.
  EXPECT_TRUE(toolbar->isHidden());
  const QList<QAction*> items = toolbar->actions();
  ASSERT_GE(items.size(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(items[i]->isVisible()) << i;
  Call(19, "0b", {AxVariant::FromBool(true)});
  EXPECT_FALSE(toolbar->isHidden()) << "switch 19 brings it back";
}

TEST_F(ViewerTest, SidePanelsShowBookmarksPagesLayersAndAttachments) {
  Open(Fixture("multi.pdf"));
  // The side panel is found by the object name of the stacked widget.
  auto* panel = HostWindow()->findChild<QStackedWidget*>("MorvaneCoreSidePanel");
  ASSERT_NE(panel, nullptr);
  // Switch 17 is on: a document with an outline opens with its bookmarks.
  EXPECT_TRUE(panel->isVisible());
  auto* bookmarks = panel->findChild<QTreeWidget*>("Bookmarks");
  ASSERT_EQ(bookmarks->topLevelItemCount(), 3);
  EXPECT_EQ(bookmarks->topLevelItem(0)->text(0).toStdString(), "第一章 总说明");
  // Member 123 naming the panel already shown hides the whole panel.
  Call(123, "0T", {Text("Bookmarks")});  // the panel shown: hides it
  EXPECT_FALSE(panel->isVisible());

  Call(123, "0T", {Text("Pages")});
  EXPECT_TRUE(panel->isVisible());
  auto* pages = panel->findChild<QListWidget*>("Pages");
  ASSERT_EQ(panel->currentWidget(), pages);
  ASSERT_EQ(pages->count(), 5);
  QListWidgetItem* third = pages->item(2);
  QRect rect = pages->visualItemRect(third);
  // A press and release at the centre of the third thumbnail select page index 2.
  QMouseEvent press(QEvent::MouseButtonPress, rect.center(), pages->viewport()->mapToGlobal(rect.center()),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, rect.center(), pages->viewport()->mapToGlobal(rect.center()),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(pages->viewport(), &press);
  QApplication::sendEvent(pages->viewport(), &release);
  EXPECT_EQ(Get(kCurrentPage).ToInt(), 2);

  // The Chinese language file sets the header texts checked below.
  Call(kLanguage, "0T", {Text("lang_zh_cn.xml")});  // as the program sets it up
  Call(123, "0T", {Text("Layer")});
  auto* layers = panel->findChild<QTreeWidget*>("Layer");
  ASSERT_EQ(panel->currentWidget(), layers);
  EXPECT_FALSE(layers->isHeaderHidden());
  EXPECT_EQ(layers->headerItem()->text(0).toStdString(), "图层");
  ASSERT_EQ(layers->topLevelItemCount(), 2);
  EXPECT_EQ(layers->topLevelItem(1)->text(0).toStdString(), "注释");
  EXPECT_EQ(layers->topLevelItem(0)->checkState(0), Qt::Checked);
  // Switching the blue layer off takes its block off page 1.
  Put(kZoom, "0I", Int(2));
  Put(kCurrentPage, "0I", Int(0));
  // Counts pure blue pixels, sampling every third pixel in each direction, after the visible pages
  // have been rendered.
  auto blue = [&] {
    WaitRendered();
    QImage shot = static_cast<QAbstractScrollArea*>(PageView())->viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); y += 3)
      for (int x = 0; x < shot.width(); x += 3) count += shot.pixelColor(x, y) == QColor(0, 0, 255);
    return count;
  };
  EXPECT_GT(blue(), 100);
  // Unchecking the first layer re-renders page 1 without its blue block.
  layers->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(blue(), 0);

  Call(123, "0T", {Text("Attachments")});
  auto* files = panel->findChild<QTreeWidget*>("Attachments");
  EXPECT_EQ(files->headerItem()->text(0).toStdString(), "附件");
  ASSERT_EQ(files->topLevelItemCount(), 2);
  EXPECT_EQ(files->topLevelItem(0)->text(0).toStdString(), "readme.txt (30 bytes)");
  EXPECT_EQ(files->topLevelItem(1)->text(0).toStdString(), "unsized.txt") << "no size stated, none shown";
  std::string out = TempPath("readme.txt");
  Answer("saveattachment", {out});
  // Activating an attachment asks where to save it; the answer is out, which then holds the
  // attachment's first line.
  emit files->itemActivated(files->topLevelItem(0), 0);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Attached notes for the atlas.");

  // An unknown panel name leaves the current panel unchanged.
  Call(123, "0T", {Text("Nonsense")});  // unknown panels change nothing
  EXPECT_EQ(panel->currentWidget(), files);

  // A document without layers or attachments says so, in a line that
  // cannot be chosen.
  Open(Fixture("search.pdf"));
  // For each panel with nothing to list: a single item states that, with no flags, so it cannot be
  // selected.
  for (auto [name, said] : {std::pair("Layer", "本文档没有图层"), std::pair("Attachments", "本文档没有附件")}) {
    Call(123, "0T", {Text(name)});
    auto* list = panel->findChild<QTreeWidget*>(name);
    ASSERT_EQ(panel->currentWidget(), list);
    ASSERT_EQ(list->topLevelItemCount(), 1) << name;
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), said);
    EXPECT_EQ(list->topLevelItem(0)->flags(), Qt::NoItemFlags);
  }
}

TEST_F(ViewerTest, OutlivesItsParentWindow) {
  Open(Fixture("multi.pdf"));
  // Deleting the main window deletes the control's widget; the host then answers reads with empty
  // values.
  main_.reset();  // the main window goes first, taking the control's widget
  EXPECT_TRUE(host_.Invoke(kPageCount, AxHost::kPropertyGet, "").IsEmpty());
  // The host is still destroyed after the widget is gone, and afterwards it reports no control.
  host_.Destroy();
  EXPECT_FALSE(host_.HasControl());
}

}  // namespace
