// File dialogs, message boxes, opening in the shell and starting
// "explorer.exe", all answered through their test entry points.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <cstring>

#include "platform/win32/codepage.h"
#include "platform/win32/file_dialogs.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/win32/shell.h"
#include "tests/win32_ui/app.h"

namespace {

// Converts a UTF-8 literal into the GBK bytes that the A functions take and report.
std::string Gbk(const char* utf8) { return win32::Utf8ToGbk(utf8); }

// Each test gets a temporary folder whose name has Chinese characters and a blank, holding "a
// b.pdf". TearDown removes every test hook and restores the current directory, so one test's
// answers and directory changes do not reach the next.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestApplication();
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QString::fromUtf8("图集 目录"));
    pdf = dir.path() + QString::fromUtf8("/图集 目录/a b.pdf");
    QFile f(pdf);
    f.open(QIODevice::WriteOnly);
    f.write("%PDF");
    start = QDir::currentPath();
  }
  void TearDown() override {
    win32::SetFileDialogAnswerForTesting(nullptr);
    win32::SetShellOpenForTesting(nullptr);
    win32::SetMessageBoxAnswerForTesting(nullptr);
    QDir::setCurrent(start);
  }
  QTemporaryDir dir;
  QString pdf;
  QString start;
};

TEST_F(DialogsTest, OpenDialogShowsItsSettingsAndChangesTheCurrentDirectory) {
  win32::FileDialogRecord seen;
  std::string chosen = win32::WindowsPath(pdf.toStdString());
  // The hook stands in for the dialog: it records the settings it was shown and answers with the
  // one chosen path.
  win32::SetFileDialogAnswerForTesting([&](const win32::FileDialogRecord& r) -> win32::FileDialogAnswer {
    seen = r;
    return std::vector<std::string>{chosen};
  });
  // Description and pattern alternate, each ending in a NUL, and an extra NUL ends the list.
  // Appending '\0' as a char keeps the embedded NULs that a literal would cut off, giving two
  // pairs here.
  std::string filter = Gbk("PDF文件(*.pdf)") + '\0' + "*.pdf" + '\0' + Gbk("所有文件") + '\0' + "*.*" + '\0' + '\0';
  std::string title = Gbk("请选择要打开的PDF文件");
  std::string initial = win32::WindowsPath(dir.path().toStdString());
  char file[513] = {0};
  char fileTitle[513];
  // Filling the title buffer with blanks checks that the call writes a terminated file title over
  // old bytes.
  std::memset(fileTitle, ' ', 512);
  fileTitle[512] = 0;
  OPENFILENAMEA ofn;
  std::memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = 76;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 512;
  ofn.lpstrFileTitle = fileTitle;
  ofn.nMaxFileTitle = 512;
  ofn.lpstrInitialDir = initial.c_str();
  ofn.lpstrTitle = title.c_str();
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(seen.title, title);
  EXPECT_EQ(seen.initialDir, initial);
  ASSERT_EQ(seen.filters.size(), 2u);
  EXPECT_EQ(seen.filters[0].first, Gbk("PDF文件(*.pdf)"));
  EXPECT_EQ(seen.filters[0].second, "*.pdf");
  EXPECT_FALSE(seen.save);
  EXPECT_EQ(std::string(file), chosen);
  EXPECT_EQ(std::string(fileTitle), Gbk("a b.pdf"));
  // nFileOffset indexes the file name within the full path written to lpstrFile.
  EXPECT_EQ(std::string(file + ofn.nFileOffset), Gbk("a b.pdf"));
  // Without OFN_NOCHANGEDIR, a successful open moves the current directory to the chosen file's
  // folder.
  EXPECT_EQ(QDir::currentPath(), QFileInfo(pdf).absolutePath());

  // With OFN_NOCHANGEDIR the current directory stays.
  QDir::setCurrent(start);
  ofn.Flags = OFN_NOCHANGEDIR;
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(QDir::currentPath(), start);

  // Cancel, and a buffer too small for the answer.
  win32::SetFileDialogAnswerForTesting([](const win32::FileDialogRecord&) { return win32::FileDialogAnswer(); });
  // An empty answer is a cancel, so the call returns FALSE.
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  win32::SetFileDialogAnswerForTesting(
      [&](const win32::FileDialogRecord&) { return win32::FileDialogAnswer(std::vector<std::string>{chosen}); });
  // A chosen path longer than nMaxFile cannot be written back, so the call returns FALSE.
  ofn.nMaxFile = 5;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
}

TEST_F(DialogsTest, SaveDialogGetsNameAndFilterIndexAndMultiSelectListsFiles) {
  win32::FileDialogRecord seen;
  win32::SetFileDialogAnswerForTesting([&](const win32::FileDialogRecord& r) -> win32::FileDialogAnswer {
    seen = r;
    return std::vector<std::string>{"\\tmp\\x\\Varentis.pdf"};
  });
  std::string filter = std::string("TXT") + '\0' + "*.txt" + '\0' + "PDF" + '\0' + "*.pdf" + '\0' + '\0';
  // Whatever lpstrFile holds on entry reaches the hook as the suggested file name, and
  // nFilterIndex as the filter index.
  char file[512] = "Varentis.pdf";
  OPENFILENAMEA ofn;
  std::memset(&ofn, 0, sizeof ofn);
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 2;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 512;
  ofn.Flags = OFN_NOCHANGEDIR;
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_TRUE(seen.save);
  EXPECT_EQ(seen.fileName, "Varentis.pdf");
  EXPECT_EQ(seen.filterIndex, 2);
  EXPECT_EQ(std::string(file), "\\tmp\\x\\Varentis.pdf");

  win32::SetFileDialogAnswerForTesting([&](const win32::FileDialogRecord&) {
    return win32::FileDialogAnswer(std::vector<std::string>{"\\d\\a.pdf", "\\d\\b.pdf"});
  });
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_NOCHANGEDIR;
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  // With multiselect, the buffer gets the shared folder, then each name, every one NUL-terminated,
  // plus a final NUL: 2 + 1 + 5 + 1 + 5 + 1 + 1 = 16 bytes. The comparison uses an explicit length
  // because of the embedded NULs.
  EXPECT_EQ(std::string(file, 16), std::string("\\d\0a.pdf\0b.pdf\0\0", 16));
}

TEST_F(DialogsTest, MessageBoxRecordsTextCaptionAndStyle) {
  std::vector<win32::MessageBoxRecord> shown;
  win32::SetMessageBoxAnswerForTesting([&](const win32::MessageBoxRecord& r) {
    shown.push_back(r);
    return IDOK;
  });
  // A null caption is recorded as an empty string, and the type reaches the hook unchanged; MB_OK
  // is zero, so the first type equals MB_TASKMODAL alone.
  EXPECT_EQ(MessageBoxA(0, Gbk("该功能被废弃。").c_str(), nullptr, MB_OK | MB_TASKMODAL), IDOK);
  EXPECT_EQ(MessageBoxA(0, Gbk("该图集文件不存在，请检查：\r\nx").c_str(), Gbk("找不到图集文件。").c_str(), 48),
            IDOK);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, Gbk("该功能被废弃。"));
  EXPECT_EQ(shown[0].caption, "");
  EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_TASKMODAL));
  EXPECT_EQ(shown[1].caption, Gbk("找不到图集文件。"));
  EXPECT_EQ(shown[1].type, 48u);
}

TEST_F(DialogsTest, ShellOpensUrlsFilesAndExplorerCommandLines) {
  std::vector<std::string> opened;
  win32::SetShellOpenForTesting([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  // Success follows the ShellExecute rule of a value above 32. A missing file gives 2 and never
  // reaches the hook, which is why only three calls are recorded.
  EXPECT_GT(ShellExecuteA(0, "open", "https://forum.example.org/forum.php?mod=forumdisplay&fid=2", "", "", 1), 32u);
  EXPECT_GT(ShellExecuteA(0, "open", "mailto:maker@example.org", "", "", 1), 32u);
  std::string path = win32::WindowsPath(pdf.toStdString());
  EXPECT_GT(ShellExecuteA(0, "open", path.c_str(), "", "", 1), 32u);
  EXPECT_EQ(ShellExecuteA(0, "open", (path + "missing").c_str(), "", "", 1), 2u);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], "https://forum.example.org/forum.php?mod=forumdisplay&fid=2");
  EXPECT_EQ(opened[1], "mailto:maker@example.org");
  // A local path reaches the hook as a file URL naming the same file.
  EXPECT_EQ(QUrl(QString::fromStdString(opened[2])).toLocalFile(), pdf);

  // "explorer.exe " + a path with blanks, unquoted: the whole rest is the path.
  std::string line = "explorer.exe " + path;
  STARTUPINFOA si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  si.wShowWindow = 1;
  PROCESS_INFORMATION pi;
  // CreateProcessA takes a writable command line, hence line.data(). "explorer.exe" plus a path is
  // handed to the shell hook as that file's URL.
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForInputIdle(pi.hProcess, 1000), 0u);
  EXPECT_TRUE(CloseHandle(pi.hProcess));
  EXPECT_TRUE(CloseHandle(pi.hThread));
  // Each handle closes once; a second close of the same handle fails.
  EXPECT_FALSE(CloseHandle(pi.hThread));
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(QUrl(QString::fromStdString(opened[3])).toLocalFile(), pdf);
  std::string missing = "explorer.exe " + path + "x";
  // A path naming no file makes the start fail.
  EXPECT_FALSE(CreateProcessA(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
}

// Qt draws these dialogs itself: their buttons speak the program's language.
TEST_F(DialogsTest, QtsOwnDialogsAreInChinese) {
  // With no hook, the real Qt dialog opens. The timer fires inside its modal loop, reads the
  // button texts and rejects the dialog, so the call returns FALSE.
  win32::SetFileDialogAnswerForTesting(nullptr);
  QStringList openButtons;
  QTimer::singleShot(200, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons()) openButtons << b->text();
    dialog->reject();
  });
  char file[260] = {0};
  OPENFILENAMEA ofn;
  std::memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.Flags = 0x80000;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(openButtons, (QStringList{QString::fromUtf8("打开(&O)"), QString::fromUtf8("取消")}));

  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
  QStringList texts;
  // Each standard button's text must come out in Chinese, with the accelerator marks shown.
  for (auto b : {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No}) texts << box.button(b)->text();
  EXPECT_EQ(texts, (QStringList{QString::fromUtf8("确定"), QString::fromUtf8("取消"), QString::fromUtf8("是(&Y)"),
                                QString::fromUtf8("否(&N)")}));
}

TEST_F(DialogsTest, DesktopFolderIsAWindowsPath) {
  char path[MAX_PATH];
  // The checks run only when the desktop folder is known: the result must be a backslash-led
  // Windows path naming an existing directory.
  if (SHGetSpecialFolderPathA(0, path, CSIDL_DESKTOPDIRECTORY, FALSE)) {
    EXPECT_TRUE(QFileInfo(QString::fromStdString(win32::NativePath(path))).isDir());
    EXPECT_EQ(path[0], '\\');
  }
  // An unknown folder id is refused.
  EXPECT_FALSE(SHGetSpecialFolderPathA(0, path, 0x7777, FALSE));
}

}  // namespace
