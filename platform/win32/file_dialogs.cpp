#include "platform/win32/file_dialogs.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <cstring>

#include "platform/win32/codepage.h"
#include "platform/win32/message_box.h"
#include "platform/win32/module.h"
#include "platform/win32/native/native_window.h"

namespace win32 {
namespace {

std::function<FileDialogAnswer(const FileDialogRecord&)>& Answer() {
  static std::function<FileDialogAnswer(const FileDialogRecord&)> handler;
  return handler;
}

QString Q(const std::string& gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }

std::vector<std::pair<std::string, std::string>> Filters(const char* list) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!list) return out;
  const char* p = list;
  while (*p) {
    std::string description = p;
    p += description.size() + 1;
    if (!*p) break;
    std::string pattern = p;
    p += pattern.size() + 1;
    out.emplace_back(description, pattern);
  }
  return out;
}

}  // namespace

std::vector<std::string> DialogNameFilters(const std::vector<std::pair<std::string, std::string>>& gbkFilters) {
  std::vector<std::string> names;
  for (const auto& [description, pattern] : gbkFilters) {
    QString patterns = Q(pattern);
    patterns.replace(';', ' ');
    QString name = Q(description).trimmed();
    // A description that shows its patterns itself (ASCII or full-width
    // brackets) loses them here: the dialog adds them once.
    for (const auto& [open, close] : {std::pair(u'(', u')'), std::pair(u'\uFF08', u'\uFF09')}) {
      int at = name.lastIndexOf(QChar(open));
      if (at > 0 && name.endsWith(QChar(close))) {
        QString inside = name.mid(at + 1, name.size() - at - 2).replace(';', ' ').simplified();
        if (inside == patterns.simplified()) name = name.left(at).trimmed();
      }
    }
    names.push_back((name + " (" + patterns + ")").toStdString());
  }
  return names;
}

namespace {

// The open dialog's create prompt: a name that does not exist yet is taken
// only when the user agrees to create it; otherwise the dialog stays open.
class FileDialog : public QFileDialog {
 public:
  FileDialog(QWidget* parent, const QString& caption, const QString& folder, bool createPrompt)
      : QFileDialog(parent, caption, folder), createPrompt_(createPrompt) {}

 protected:
  void accept() override {
    if (createPrompt_ && acceptMode() == AcceptOpen) {
      const QStringList chosen = selectedFiles();
      if (chosen.size() == 1 && !QFileInfo::exists(chosen.front())) {
        std::string text = Utf8ToGbk(chosen.front().toStdString()) + "\r\n" + Utf8ToGbk("文件不存在。") + "\r\n" +
                           Utf8ToGbk("要创建该文件吗？");
        if (MessageBoxA(0, text.c_str(), Utf8ToGbk(windowTitle().toStdString()).c_str(),
                        MB_YESNO | MB_ICONWARNING) != IDYES)
          return;
      }
    }
    QFileDialog::accept();
  }

 private:
  bool createPrompt_;
};

FileDialogAnswer Show(const FileDialogRecord& r) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
  // A folder that is not there (a desktop without a Desktop folder) would
  // open the dialog at the file system's root: the home folder is nearer.
  QString initial = QString::fromStdString(NativePath(r.initialDir));
  if (!QFileInfo(initial).isDir()) initial = QDir::homePath();
  FileDialog dialog(native::WindowWidget(r.owner), Q(r.title), initial, (r.flags & OFN_CREATEPROMPT) != 0);
  dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (r.save) dialog.setFileMode(QFileDialog::AnyFile);
  else if (r.flags & OFN_ALLOWMULTISELECT) dialog.setFileMode(QFileDialog::ExistingFiles);
  // A file that does not exist yet may be named unless the caller asked
  // for an existing one; the create prompt asks before taking such a name.
  else
    dialog.setFileMode((r.flags & OFN_FILEMUSTEXIST) && !(r.flags & OFN_CREATEPROMPT) ? QFileDialog::ExistingFile
                                                                                      : QFileDialog::AnyFile);
  if (!(r.flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  QStringList names;
  for (const std::string& name : DialogNameFilters(r.filters)) names << QString::fromStdString(name);
  if (!names.isEmpty()) {
    dialog.setNameFilters(names);
    int index = std::clamp(r.filterIndex, 1, static_cast<int>(names.size()));
    dialog.selectNameFilter(names[index - 1]);
  }
  if (!r.defaultExtension.empty()) dialog.setDefaultSuffix(Q(r.defaultExtension).remove(0, Q(r.defaultExtension).startsWith('.') ? 1 : 0));
  if (!r.fileName.empty()) dialog.selectFile(QString::fromStdString(NativePath(r.fileName)));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<std::string> chosen;
  for (const QString& f : dialog.selectedFiles()) chosen.push_back(WindowsPath(f.toStdString()));
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

BOOL Run(OPENFILENAMEA* ofn, bool save) {
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  FileDialogRecord r;
  r.save = save;
  r.owner = ofn->hwndOwner;
  r.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
  r.initialDir = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? ofn->lpstrInitialDir : CurrentDirectory();
  r.fileName = std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  r.filters = Filters(ofn->lpstrFilter);
  r.filterIndex = ofn->nFilterIndex == 0 ? 1 : static_cast<int>(ofn->nFilterIndex);
  r.flags = ofn->Flags;
  r.defaultExtension = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  FileDialogAnswer answer = Answer() ? Answer()(r) : Show(r);
  if (!answer || answer->empty()) return FALSE;

  const std::vector<std::string>& paths = *answer;
  std::string first = paths.front();
  size_t slash = win32::GbkFindLast(first, '\\');  // 0x5C may be a trail byte
  std::string folder = slash == std::string::npos ? std::string() : first.substr(0, slash);
  // A root keeps its backslash, as a drive's root ("C:\\") does.
  if (slash != std::string::npos && (folder.empty() || folder.back() == ':')) folder.push_back('\\');
  const bool multiSelect = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
  std::string result;
  if (paths.size() == 1 || !multiSelect) {
    result = first;
    result.push_back('\0');
  } else {
    result = folder;
    result.push_back('\0');
    for (const auto& p : paths) {
      size_t s = win32::GbkFindLast(p, '\\');
      result += s == std::string::npos ? p : p.substr(s + 1);
      result.push_back('\0');
    }
  }
  // A multiple choice ends with a second zero byte; a single path needs
  // only its own, so a name of nMaxFile - 1 bytes fits.
  if (multiSelect) result.push_back('\0');
  if (result.size() > ofn->nMaxFile) return FALSE;
  std::memcpy(ofn->lpstrFile, result.data(), result.size());
  ofn->nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = first.find_last_of('.');
  ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot + 1 : 0);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    std::string title = first.substr(ofn->nFileOffset);
    size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, title.data(), n);
    ofn->lpstrFileTitle[n] = 0;
  }
  ofn->nFilterIndex = static_cast<DWORD>(r.filterIndex);
  if (!(ofn->Flags & OFN_NOCHANGEDIR) && !folder.empty()) SetCurrentDirectoryA(folder.c_str());
  return TRUE;
}

}  // namespace

void SetFileDialogAnswerForTesting(std::function<FileDialogAnswer(const FileDialogRecord&)> handler) {
  Answer() = std::move(handler);
}

}  // namespace win32

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return win32::Run(ofn, false); }
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return win32::Run(ofn, true); }

BOOL SetCurrentDirectoryA(const char* path) {
  if (!path || !*path) return FALSE;
  std::string native = win32::NativePath(path);
  return ::chdir(native.c_str()) == 0 ? TRUE : FALSE;
}
