// FileDialogs through the test answers of the file and font dialogs: what
// each dialog is shown and how its answer comes back. Texts are GBK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "core/file_dialogs.h"
#include "platform/win32/codepage.h"
#include "platform/win32/file_dialogs.h"
#include "platform/win32/font_dialog.h"
#include "platform/win32/message_box.h"
#include "platform/win32/messages.h"
#include "platform/win32/module.h"
#include "platform/win32/shell.h"
#include "test_support.h"
#include "platform/win32/native/native_window.h"

namespace {

// U and G convert between the GBK text the dialogs take and return and the UTF-8 literals written
// here: G is applied to anything handed to a dialog, and U to what comes back, so a failing
// comparison prints readable text.
std::string U(const std::string& gbk) { return win32::GbkToUtf8(gbk); }
std::string G(const char* utf8) { return win32::Utf8ToGbk(utf8); }

class FileDialogsTest : public ::testing::Test {
 protected:
  // Creates the suite's single QApplication only if none exists yet; argc and argv are static
  // because QApplication must be able to use them for as long as it lives.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "file_dialogs_tests";
    static char* argv[] = {name};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    // Stands in for every file dialog: each call is logged together with whether the preview
    // variant was active at that moment, and the current answer is returned. A test therefore sets
    // answer before a call and reads records and previews after it.
    win32::SetFileDialogAnswerForTesting([this](const win32::FileDialogRecord& r) {
      records.push_back(r);
      // previews is kept in step with records, entry for entry.
      previews.push_back(win32::FileDialogHasPreview());
      return answer;
    });
  }
  // Both hooks are cleared so that later tests see the real dialogs unless they install their own;
  // the font hook is set only inside single tests.
  void TearDown() override {
    win32::SetFileDialogAnswerForTesting(nullptr);
    win32::SetFontDialogAnswerForTesting(nullptr);
  }

  // An empty optional acts as a cancelled dialog, and a vector holds the paths the user chose.
  win32::FileDialogAnswer answer;
  std::vector<win32::FileDialogRecord> records;
  std::vector<bool> previews;
  FileDialogs dialogs;
};

TEST_F(FileDialogsTest, OpenFileShowsItsArgumentsAndReturnsThePath) {
  answer = std::vector<std::string>{G("\\图集\\16G101-1.pdf")};
  EXPECT_EQ(U(dialogs.OpenFile(false, G("选择图集"), "a.pdf", G("PDF文件(*.pdf)|*.pdf|所有文件|*.*"), "\\data", "pdf",
                               true, true, true, true)),
            "\\图集\\16G101-1.pdf");
  // Each OpenFile call shows exactly one dialog.
  ASSERT_EQ(records.size(), 1u);
  const win32::FileDialogRecord& r = records[0];
  EXPECT_FALSE(r.save);
  EXPECT_EQ(U(r.title), "选择图集");
  EXPECT_EQ(r.fileName, "a.pdf");
  EXPECT_EQ(r.initialDir, "\\data");
  EXPECT_EQ(r.defaultExtension, "pdf");
  // The "|"-separated filter text is split into description and pattern pairs, so its four fields
  // give two pairs.
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_EQ(U(r.filters[0].first), "PDF文件(*.pdf)");
  EXPECT_EQ(r.filters[1].second, "*.*");
  // filterIndex counts from 1.
  EXPECT_EQ(r.filterIndex, 1) << "the first pair is selected";
  // The four true options add bits to 0x80000. The defaulted call below shows that 0x80000 is
  // present even when no option is set.
  EXPECT_EQ(r.flags, 0x80000u | 0x2000 | 0x1000 | 0x800 | 0x8);
  EXPECT_FALSE(previews[0]);

  // An empty answer makes the fake report cancel, and OpenFile turns that into an empty string.
  answer = std::nullopt;
  EXPECT_EQ(dialogs.OpenFile(true), "") << "cancel";
  EXPECT_EQ(records[1].flags, 0x80000u) << "flags left out";
  EXPECT_EQ(records[1].title, "") << "the system's default title";
  EXPECT_TRUE(records[1].filters.empty());
  // The first argument selects the picture-preview variant, which FileDialogHasPreview reports
  // while the dialog is showing.
  EXPECT_TRUE(previews[1]) << "the preview variant";
}

TEST_F(FileDialogsTest, SaveFileFlagsAndPreview) {
  answer = std::vector<std::string>{"\\out\\x.txt"};
  EXPECT_EQ(dialogs.SaveFile(false, "", "x.txt", "", "", "txt", true, true, true), "\\out\\x.txt");
  EXPECT_TRUE(records[0].save);
  // The three true options of SaveFile give a different bit set than OpenFile's four, so an
  // option's position does not mean the same bit in both calls.
  EXPECT_EQ(records[0].flags, 0x80000u | 0x2 | 0x800 | 0x8);
  EXPECT_FALSE(previews[0]);
  dialogs.SaveFile(true);
  EXPECT_EQ(records[1].flags, 0x80000u);
  EXPECT_TRUE(previews[1]);
}

// The default name is copied into a buffer of 254 bytes plus the terminating zero, so 300 'n'
// become 254.
TEST_F(FileDialogsTest, LongDefaultNameIsCutToTheBuffer) {
  answer = std::nullopt;
  std::string longName(300, 'n');
  dialogs.OpenFile(false, "", longName);
  EXPECT_EQ(records[0].fileName, std::string(254, 'n'));
  std::string wide;
  // 130 two-byte characters make 260 bytes, and the cut at 254 falls right after character 127.
  for (int i = 0; i < 130; ++i) wide += G("图");  // 260 bytes; no half character stays
  dialogs.SaveFile(false, "", wide);
  EXPECT_EQ(records[1].fileName, wide.substr(0, 254));
}

TEST_F(FileDialogsTest, OpenFilesJoinsFullPathsByCrLf) {
  // Each case lists the paths the fake dialog returns and the single string OpenFiles must build
  // from them.
  struct Case {
    std::vector<std::string> chosen;
    std::string result;
  } cases[] = {
      {{G("\\资料\\a.pdf")}, G("\\资料\\a.pdf")},
      {{G("\\资料\\a.pdf"), G("\\资料\\b.pdf"), G("\\资料\\c.pdf")},
       G("\\资料\\a.pdf\r\n\\资料\\b.pdf\r\n\\资料\\c.pdf")},
      // Chosen in a root: the folder already ends with its backslash.
      {{"\\a.pdf", "\\b.pdf"}, "\\a.pdf\r\n\\b.pdf"},
      {{"C:\\a.pdf", "C:\\b.pdf"}, "C:\\a.pdf\r\nC:\\b.pdf"},
  };
  // records is cleared on each round so that records[0] is always that round's call.
  for (const Case& c : cases) {
    answer = c.chosen;
    records.clear();
    // The chosen full paths are joined with CR LF. A root folder already ends in a backslash, so
    // "\a.pdf" does not become "\\a.pdf".
    EXPECT_EQ(U(dialogs.OpenFiles(false, "", "PDF|*.pdf")), U(c.result));
    ASSERT_EQ(records.size(), 1u);
    // Multiple selection always shows with flags 0x80208 and an empty default name, whatever the
    // selection turns out to be.
    EXPECT_EQ(records[0].flags, 0x80208u);
    EXPECT_EQ(records[0].fileName, "");
  }
  answer = std::nullopt;
  EXPECT_EQ(dialogs.OpenFiles(), "");
}

// The zero-delay timer is queued before OpenFiles runs. The fake dialog asserts that the timer has
// already fired, so pending events must be processed before the dialog shows. It also checks that
// the dialog's owner is the active window.
TEST_F(FileDialogsTest, OpenFilesLetsPendingEventsRunAndOwnsByTheActiveWindow) {
  QWidget window;
  HWND handle = native::RegisterWindow(&window);
  window.show();
  QApplication::setActiveWindow(&window);
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  win32::SetFileDialogAnswerForTesting([&](const win32::FileDialogRecord& r) -> win32::FileDialogAnswer {
    EXPECT_TRUE(ran) << "pending events run before the dialog";
    EXPECT_EQ(r.owner, GetActiveWindow());
    return std::nullopt;
  });
  dialogs.OpenFiles();
  EXPECT_TRUE(ran);
  // The registered window is still active after the dialog has closed.
  EXPECT_EQ(GetActiveWindow(), handle);
}

TEST_F(FileDialogsTest, AChosenPathUpToTheBufferSizeComesBack) {
  // The 255-byte buffer holds a path of 254 bytes and its zero byte.
  const struct {
    size_t length;
    bool fits;
  } cases[] = {{254, true}, {255, false}};
  for (const auto& c : cases) {
    // The path is a backslash plus length-1 letters, so its size is exactly length. 254 fits with
    // the zero byte; 255 does not, and both calls then return empty, as they do on cancel.
    std::string path = "\\" + std::string(c.length - 1, 'p');
    answer = std::vector<std::string>{path};
    EXPECT_EQ(dialogs.OpenFile(), c.fits ? path : "") << c.length;
    EXPECT_EQ(dialogs.SaveFile(), c.fits ? path : "") << c.length;
  }
}

// Every "|" byte becomes a zero byte and a final zero is appended, working byte by byte: "" gives
// two zeros, and "A|*.a" gives the seven bytes A,0,*,.,a,0,0.
TEST(DialogFilter, ConvertedByBytes) {
  EXPECT_EQ(ConvertDialogFilter(""), std::string("\0\0", 2));
  EXPECT_EQ(ConvertDialogFilter("A|*.a"), std::string("A\0*.a\0\0", 7));
  // 0x7C as the second byte of a double-byte character splits it too.
  EXPECT_EQ(ConvertDialogFilter("\x81\x7C|*.x"), std::string("\x81\0\0*.x\0\0", 8));
}

// The dialog shows each filter's patterns once, whether or not its
// description already names them.
TEST(DialogFilter, NamesShowTheirPatternsOnce) {
  // A description that already ends with its own patterns in ASCII or full-width parentheses is
  // rewritten as "name (patterns)". Otherwise the patterns are appended. Semicolons between
  // patterns become spaces.
  struct Case {
    const char* description;
    const char* pattern;
    const char* shown;
  } cases[] = {
      {"PDF文件(*.pdf)", "*.pdf", "PDF文件 (*.pdf)"},
      {"PDF文件（*.pdf）", "*.pdf", "PDF文件 (*.pdf)"},
      {"所有文件", "*.*", "所有文件 (*.*)"},
      {"图片(*.png;*.jpg)", "*.png;*.jpg", "图片 (*.png *.jpg)"},
      {"旧版(*.doc)", "*.pdf", "旧版(*.doc) (*.pdf)"},
      {"(*.pdf)", "*.pdf", "(*.pdf) (*.pdf)"},
  };
  // The description goes in as GBK, while names[0] is compared with the UTF-8 literal shown.
  for (const Case& c : cases) {
    auto names = win32::DialogNameFilters({{G(c.description), c.pattern}});
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], c.shown) << c.description;
  }
}

TEST_F(FileDialogsTest, ChooseFontShowsTheFontAndReadsTheChoice) {
  win32::FontDialogRecord seen;
  std::optional<win32::FontDialogAnswer> reply;
  win32::SetFontDialogAnswerForTesting([&](const win32::FontDialogRecord& r) {
    seen = r;
    return reply;
  });
  // On cancel the result is a fixed default (9 points, the face checked below, no styles, angle
  // 0), not the font that was passed in.
  FontChoice cancelled = dialogs.ChooseFont(G("黑体"), 12, 0x0000FF, true, true, true, true);
  EXPECT_EQ(cancelled.pointSize, 9);
  EXPECT_EQ(U(cancelled.faceName), "宋体");
  EXPECT_FALSE(cancelled.bold || cancelled.italic || cancelled.strikeOut || cancelled.underline);
  EXPECT_EQ(cancelled.angle, 0);

  EXPECT_EQ(U(seen.logFont.lfFaceName), "黑体");
  // lfHeight is the negative pixel height for 12 points at the screen's vertical DPI: at 96 DPI,
  // MulDiv(12, 96, 72) gives 16, so the height is -16.
  EXPECT_EQ(seen.logFont.lfHeight, -MulDiv(12, GetDeviceCaps(GetDC(0), LOGPIXELSY), 72));
  // The bold request is sent as weight 700 and the three remaining style flags as 1 each.
  EXPECT_EQ(seen.logFont.lfWeight, 700);
  EXPECT_EQ(seen.logFont.lfItalic + seen.logFont.lfUnderline + seen.logFont.lfStrikeOut, 3);
  EXPECT_EQ(seen.logFont.lfCharSet, 1);
  EXPECT_EQ(seen.flags, 0x12143u);
  EXPECT_EQ(seen.color, 0x0000FFu);
  EXPECT_EQ(seen.sizeMin, 8);
  EXPECT_EQ(seen.sizeMax, 72);

  win32::FontDialogAnswer a;
  // Weight 600 reads back as not bold, even though a bold request sends 700.
  a.logFont.lfWeight = 600;  // semi-bold is not bold
  a.logFont.lfItalic = 1;
  a.logFont.lfUnderline = 1;
  std::string face = G("楷体");
  std::memcpy(a.logFont.lfFaceName, face.c_str(), face.size() + 1);
  // 105 tenths come back as point size 10, so 10.5 points are not rounded up.
  a.pointSizeTenths = 105;
  reply = a;
  FontChoice chosen = dialogs.ChooseFont();
  EXPECT_EQ(chosen.pointSize, 10);
  EXPECT_FALSE(chosen.bold);
  EXPECT_TRUE(chosen.italic);
  EXPECT_TRUE(chosen.underline);
  EXPECT_FALSE(chosen.strikeOut);
  EXPECT_EQ(U(chosen.faceName), "楷体");
  // The defaulted call sends weight 400 and height 0, because a point size of 0 is not converted
  // to pixels.
  EXPECT_EQ(seen.logFont.lfWeight, 400);
  EXPECT_EQ(seen.logFont.lfHeight, 0) << "point size 0 left out";

  // lfFaceName holds 32 bytes, so a 40-byte face is cut to 31 bytes plus the terminating zero.
  std::string longFace(40, 'f');
  dialogs.ChooseFont(longFace);
  EXPECT_EQ(std::string(seen.logFont.lfFaceName), std::string(31, 'f')) << "cut to the face buffer";
}

// The real dialogs, driven from inside their modal loops.
TEST_F(FileDialogsTest, RealDialogsPreviewPicturesAndReportTheFont) {
  // With the hook removed, the real Qt dialogs run. Each timer fires inside a dialog's modal loop
  // and acts on whichever widget is modal at that moment.
  win32::SetFileDialogAnswerForTesting(nullptr);
  bool hadPreview = false;
  QTimer::singleShot(200, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The preview variant is recognised by a child label named picturePreview.
    hadPreview = dialog->findChild<QLabel*>("picturePreview") != nullptr;
    dialog->reject();
  });
  EXPECT_EQ(dialogs.OpenFile(true, "", "", G("图片|*.png")), "");
  EXPECT_TRUE(hadPreview);

  QTimer::singleShot(100, [] {
    auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QFont font = dialog->currentFont();
    font.setPointSize(14);
    font.setUnderline(true);
    font.setStrikeOut(true);
    dialog->setCurrentFont(font);
    dialog->accept();
  });
  // The font dialog's accepted choices of size, underline and strike-out come back through
  // ChooseFont.
  FontChoice chosen = dialogs.ChooseFont(G("宋体"), 10);
  EXPECT_EQ(chosen.pointSize, 14);
  EXPECT_TRUE(chosen.underline);
  EXPECT_TRUE(chosen.strikeOut);
  EXPECT_FALSE(chosen.faceName.empty());
}

// The real open dialog with a name that does not exist yet: taken when the
// file need not exist, asked about with the create prompt, refused when it
// must exist.
TEST_F(FileDialogsTest, OpenDialogTakesANewNameUnlessTheFileMustExist) {
  win32::SetFileDialogAnswerForTesting(nullptr);
  testing_support::TempFolder folder;
  const std::string fresh = folder.path() + "/new.pdf";
  const std::string freshPath = win32::WindowsPath(fresh);
  std::vector<int> boxAnswers;
  std::vector<win32::MessageBoxRecord> boxes;
  // Message-box answers are taken from the front of boxAnswers, with IDNO once the queue is empty;
  // every box shown is recorded.
  win32::SetMessageBoxAnswerForTesting([&](const win32::MessageBoxRecord& r) {
    boxes.push_back(r);
    int a = boxAnswers.empty() ? IDNO : boxAnswers.front();
    if (!boxAnswers.empty()) boxAnswers.erase(boxAnswers.begin());
    return a;
  });
  // Types the new name and presses OK (twice when asked to); what is still
  // open afterwards is cancelled.
  auto typeNameAndAccept = [&](int presses, bool* stayedOpen) {
    // The capture copies presses and the stayedOpen pointer. The pointer refers to the loop's
    // variable, which lives until OpenFile has returned.
    QTimer::singleShot(100, [=] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setText("new.pdf");
      // The dialog's own warning about a missing file is closed as the user would.
      QTimer::singleShot(50, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
      });
      // Presses stop as soon as the dialog closes, so an accepted first press leaves the second
      // one unused.
      for (int i = 0; i < presses && dialog->isVisible(); ++i) static_cast<QDialog*>(dialog)->accept();
      *stayedOpen = dialog->isVisible();
      if (*stayedOpen) dialog->reject();
    });
  };
  // Answering "no" to the create prompt keeps the dialog open, so a second press asks again. With
  // {IDNO, IDYES} that gives two boxes and the path.
  const struct {
    const char* name;
    bool createPrompt, fileMustExist;
    std::vector<int> answers;
    int presses;
    std::string result;
    size_t boxes;
  } cases[] = {
      {"may be new", false, false, {}, 1, freshPath, 0},
      {"create prompt, yes", true, false, {IDYES}, 1, freshPath, 1},
      {"create prompt, no then yes", true, false, {IDNO, IDYES}, 2, freshPath, 2},
      {"create prompt, no", true, false, {IDNO}, 1, "", 1},
      {"must exist", false, true, {}, 1, "", 0},
  };
  for (const auto& c : cases) {
    boxes.clear();
    boxAnswers = c.answers;
    bool stayedOpen = false;
    typeNameAndAccept(c.presses, &stayedOpen);
    EXPECT_EQ(U(dialogs.OpenFile(false, "", "", "", win32::WindowsPath(folder.path()), "", c.createPrompt,
                                 c.fileMustExist)),
              U(c.result))
        << c.name;
    EXPECT_EQ(stayedOpen, c.result.empty()) << c.name;
    ASSERT_EQ(boxes.size(), c.boxes) << c.name;
    if (!boxes.empty()) {
      // The prompt is a yes/no box (the low four bits of its type), and its text contains the last
      // seven bytes of the path, "new.pdf".
      EXPECT_EQ(boxes[0].type & 0xF, static_cast<UINT>(MB_YESNO)) << c.name;
      EXPECT_NE(boxes[0].text.find(freshPath.substr(freshPath.size() - 7)), std::string::npos) << c.name;
    }
  }
  // Clears the message-box hook so that later tests see real boxes.
  win32::SetMessageBoxAnswerForTesting(nullptr);
}

// Without a desktop folder the dialogs start in the home folder, not at "/".
TEST_F(FileDialogsTest, MissingDesktopFolderMeansTheHomeFolder) {
  testing_support::TempFolder home;
  const char* oldHome = std::getenv("HOME");
  std::string saved = oldHome ? oldHome : "";
  // HOME and XDG_CONFIG_HOME point into the temporary folder, so the desktop lookup sees a home
  // without a Desktop folder.
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
  char path[MAX_PATH + 1] = {};
  // With no Desktop folder present, the desktop path falls back to the home folder itself.
  EXPECT_TRUE(SHGetSpecialFolderPathA(0, path, CSIDL_DESKTOPDIRECTORY, FALSE));
  EXPECT_EQ(std::string(path), win32::WindowsPath(home.path()));
  // Once Desktop exists, it is returned instead.
  std::filesystem::create_directory(home.path() + "/Desktop");
  EXPECT_TRUE(SHGetSpecialFolderPathA(0, path, CSIDL_DESKTOPDIRECTORY, FALSE));
  EXPECT_EQ(std::string(path), win32::WindowsPath(home.path() + "/Desktop"));
  setenv("HOME", saved.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
}

TEST(DeviceUnits, MulDivRoundsHalfAwayFromZero) {
  // 12·96/72 is exactly 16. 1·1/2 = 0.5 rounds to 1 and -0.5 rounds to -1. A zero divisor gives
  // -1. 7·2/-4 = -3.5 rounds to -4. 0x40000000·4 = 2^32 does not fit an int, so the result is -1.
  const std::tuple<int, int, int, int> cases[] = {
      {12, 96, 72, 16}, {-12, 96, 72, -16}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {5, 5, 0, -1}, {7, 2, -4, -4},
      {0x40000000, 4, 1, -1}};
  for (const auto& [a, b, c, r] : cases) EXPECT_EQ(MulDiv(a, b, c), r) << a << " " << b << " " << c;
}

}  // namespace
