/*
 * Decides how a link out of a document is followed. Web and mail addresses open at once; anything
 * else opens only after the user agrees, and a local file that would run is refused even then.
 * When the test responder answers, it takes the place of both the dialogs and the desktop opening.
 */
#include "link_opener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QUrl>
#include <QUrlQuery>

#include "language.h"
#include "responder.h"

namespace viewer {

bool IsProgramFile(const QString& path) {
  QFileInfo file(path);
  // A missing file or a folder is not a program; an executable bit, a known suffix or program
  // content makes it one.
  if (!file.exists()) return false;
  if (file.isDir()) return false;
  if (file.isExecutable()) return true;
  static const char* const kSuffixes[] = {"desktop", "sh",  "bash", "run", "bin", "appimage", "exe", "com",
                                          "bat",     "cmd", "msi",  "jar", "py",  "pl",       "elf", "so"};
  QString suffix = file.suffix().toLower();
  for (const char* s : kSuffixes)
    if (suffix == QLatin1String(s)) return true;
  // By content too: a desktop entry or a program under any name.
  QMimeType type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchContent);
  // inherits also matches types derived from these, so subtypes count too.
  for (const char* mime : {"application/x-desktop", "application/x-executable", "application/x-sharedlib",
                           "application/x-shellscript", "application/x-ms-dos-executable",
                           "application/vnd.microsoft.portable-executable"})
    if (type.inherits(QLatin1String(mime))) return true;
  return false;
}

namespace {

void OpenUrl(const QUrl& url) {
  bool accepted = false;
  QString unused;
  if (AskResponder("openurl", url.toString(), accepted, unused)) return;  // tests see what would open
  QDesktopServices::openUrl(url);
}

}  // namespace

void FollowExternalLink(QWidget* parent, const Language& language, const QString& uri,
                        const QString& documentFolder) {
  QUrl url(uri, QUrl::TolerantMode);
  QString scheme = url.scheme().toLower();
  if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                        scheme == QLatin1String("mailto"))) {
    if (scheme == QLatin1String("mailto")) {
      // Some mail programs attach the files a mailto link names.
      QUrlQuery query(url);
      // queryItems returns a copy, so removing items from the query inside the loop does not
      // disturb it; every item whose name starts with attach, in any case, is removed.
      for (const auto& item : query.queryItems())
        if (item.first.startsWith(QLatin1String("attach"), Qt::CaseInsensitive)) query.removeAllQueryItems(item.first);
      url.setQuery(query);
    }
    OpenUrl(url);
    return;
  }
  // The whole target, as the document names it, so the user knows what runs.
  QString question = language.Text("LinkAsk").arg(uri);
  bool accepted = false;
  QString unused;
  if (!AskResponder("openlink", question, accepted, unused))
    accepted = QMessageBox::question(parent, language.Text("LinkTitle"), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
  if (!accepted) return;
  // A local target: a relative one is beside the document.
  if (scheme == QLatin1String("file") || scheme.isEmpty() || scheme.size() == 1) {
    QString path = scheme == QLatin1String("file") ? url.toLocalFile() : uri;
    if (path.isEmpty()) path = url.path();
    // A relative target such as notes/a.txt resolves against the document's folder.
    if (QFileInfo(path).isRelative()) path = QDir(documentFolder).absoluteFilePath(path);
    url = QUrl::fromLocalFile(path);
  }
  if (url.isLocalFile() && IsProgramFile(url.toLocalFile())) {
    QString refused = language.Text("LinkRefused").arg(uri);
    if (!AskResponder("linkrefused", refused, accepted, unused))
      QMessageBox::warning(parent, language.Text("LinkTitle"), refused);
    return;
  }
  // Targets that are not local files open as they are once the user has agreed.
  OpenUrl(url);
}

}  // namespace viewer
