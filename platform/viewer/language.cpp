/*
 * Holds the control's interface texts by key. The constructor fills them from the English table,
 * and Load lays the texts of a language file over them key by key. Keys the file leaves out keep
 * their earlier text, and a file that fails to open or parse changes nothing. Text looks a key up,
 * and an unknown key gives an empty string.
 */
#include "language.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace viewer {
namespace {

// One default: the key callers pass to Text, and its English text.
struct DefaultText {
  const char* key;
  const char* text;
};

// Callers fill the placeholders %1 and %2 with QString::arg. Keys are read as Latin-1 and texts as
// UTF-8.
const DefaultText kDefaults[] = {
    {"PasswordTitle", "Password"},
    {"PasswordPrompt", "The document \"%1\" is protected. Enter its password:"},
    {"PasswordWrong", "The password for \"%1\" is not correct. Enter it again:"},
    {"InfoTitle", "Document Properties"},
    {"InfoFile", "File"},
    {"InfoTitleField", "Title"},
    {"InfoAuthor", "Author"},
    {"InfoSubject", "Subject"},
    {"InfoKeywords", "Keywords"},
    {"InfoCreator", "Creator"},
    {"InfoProducer", "Producer"},
    {"InfoCreated", "Created"},
    {"InfoModified", "Modified"},
    {"InfoPages", "Pages"},
    {"InfoPageSize", "Page size"},
    {"InfoVersion", "PDF version"},
    {"InfoEncryption", "Security"},
    {"InfoFileSize", "File size"},
    {"InfoBytes", "%1 bytes"},
    {"PanelLayers", "Layers"},
    {"PanelAttachments", "Attachments"},
    {"PanelNoLayers", "This document has no layers"},
    {"PanelNoAttachments", "This document has no attachments"},
    {"StatusPage", "Page %1 of %2"},
    {"StatusOpened", "Opened %1"},
    {"StatusRepaired", "Opened %1; the file was damaged and has been repaired"},
    {"StatusSaved", "Saved %1"},
    {"StatusPrinted", "Printed %1 pages"},
    {"ErrorSave", "Cannot save the document: %1"},
    {"ErrorOpen", "Cannot open %1: %2"},
    {"DownloadStarted", "Downloading %1 (Esc cancels)"},
    {"DownloadProgress", "Downloading %1: %2 (Esc cancels)"},
    {"DownloadFailed", "The document %1 could not be downloaded: %2"},
    {"DownloadCancelled", "The download of %1 was cancelled"},
    {"DownloadScheme", "Only http and https addresses are opened: %1"},
    {"ErrorPageList", "The page list \"%1\" is not valid for this document."},
    {"ErrorRender", "A page could not be drawn: %1"},
    {"ErrorPrint", "The printer could not be started."},
    {"MenuZoomIn", "Zoom In"},
    {"MenuZoomOut", "Zoom Out"},
    {"MenuRotateClockwise", "Rotate Clockwise"},
    {"MenuRotateCounterClockwise", "Rotate Counter-clockwise"},
    {"MenuProperties", "Document Properties"},
    {"MenuCopy", "Copy"},
    {"EditReadOnly", "The document is open read-only: it is not changed."},
    {"EditForbidden", "The document does not allow changes: annotations cannot be added or changed."},
    {"AnnotColor", "Colour"},
    {"AnnotWidth", "Line Width"},
    {"AnnotOpacity", "Opacity"},
    {"AnnotFill", "Fill"},
    {"AnnotFontSize", "Font Size"},
    {"AnnotDelete", "Delete"},
    {"FillNone", "None"},
    {"ColorRed", "Red"},
    {"ColorOrange", "Orange"},
    {"ColorYellow", "Yellow"},
    {"ColorGreen", "Green"},
    {"ColorBlue", "Blue"},
    {"ColorBlack", "Black"},
    {"ColorOther", "Other..."},
    {"Bookmarks", "Bookmarks"},
    {"ToolOpen", "Open"},
    {"ToolSave", "Save"},
    {"ToolPrint", "Print"},
    {"ToolZoomIn", "Zoom In"},
    {"ToolZoomOut", "Zoom Out"},
    {"AboutText", "PDF viewer control"},
    {"LinkTitle", "Open Link"},
    {"LinkAsk", "The document links to:\n\n%1\n\nOpen it?"},
    {"LinkRefused", "This link leads to a program or a desktop entry, which a document may not start:\n\n%1"},
    {"MeasureTitle", "Measure"},
    {"MeasureScale", "Scale %1 (%2)"},
    {"MeasureScaleFromFile", "Scale %1 (%2), from the document"},
    {"MeasureSetScale", "Set Scale…"},
    {"MeasureCalibrate", "Calibrate…"},
    {"MeasureFinish", "Finish"},
    {"MeasureAskRatio", "Scale of the drawing, such as 1:100 or 1:50 m:"},
    {"MeasureAskLength", "The line drawn measures %1 at the present scale. Its real length, such as 3600 or 3.6 m:"},
    {"MeasureCalibrateHint", "Calibrate: draw a line over a known length"},
    {"MeasureBadRatio", "\"%1\" is not a scale such as 1:100; the scale stays as it was."},
    {"MeasureBadLength", "\"%1\" is not a length above zero, such as 3600 or 3.6 m; the scale stays as it was."},
    {"MeasureZeroLength", "The calibration line has no length; the scale stays as it was."},
    {"SearchNext", "Next (Enter, F3)"},
    {"SearchPrevious", "Previous (Shift+Enter, Shift+F3)"},
    {"SearchMatchCase", "Match case"},
    {"SearchWholeWord", "Word"},
    {"SearchWholeWordTip", "Whole words only"},
    {"SearchRunning", "Searching…"},
    {"SearchNone", "Not found"},
    {"SearchCount", "%1 / %2"},
};

}  // namespace

QString ControlFolder() {
  Dl_info info{};
  // dladdr on a function of this library gives the library's own path, so files are found beside
  // it whichever program loaded it; failing that, the working folder is used.
  if (dladdr(reinterpret_cast<void*>(&ControlFolder), &info) && info.dli_fname)
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
  return QDir::currentPath();
}

Language::Language() {
  // Reading as UTF-8 keeps non-ASCII characters in the defaults, such as the ellipses.
  for (const auto& d : kDefaults) texts_.insert(QString::fromLatin1(d.key), QString::fromUtf8(d.text));
}

bool Language::Load(const QString& fileName) {
  QString name = fileName;
  // Backslashes become slashes so that names written with Windows separators resolve here too.
  name.replace('\\', '/');
  QString path = QFileInfo(name).isAbsolute() ? name : ControlFolder() + '/' + name;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QXmlStreamReader xml(&file);
  // Texts are parsed into a separate hash so that a file failing halfway leaves the current texts
  // as they were.
  QHash<QString, QString> loaded;
  bool isLanguage = false;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    // A language element anywhere in the file marks it as a language file; without one the file is
    // refused even if it has text elements.
    if (xml.name() == QLatin1String("language")) isLanguage = true;
    if (xml.name() == QLatin1String("text")) {
      QString id = xml.attributes().value(QLatin1String("id")).toString();
      QString text = xml.readElementText();
      // Texts without an id are skipped; when an id repeats, the last text wins.
      if (!id.isEmpty()) loaded.insert(id, text);
    }
  }
  // A parse error anywhere refuses the whole file, including texts read before it.
  if (xml.hasError() || !isLanguage) return false;
  // Only keys in the file are replaced: a file giving just PasswordTitle changes that text and
  // leaves every other one as it was, in English or in the language loaded before.
  for (auto it = loaded.begin(); it != loaded.end(); ++it) texts_.insert(it.key(), it.value());
  // FileName reports the full path of the last file that loaded.
  file_ = path;
  return true;
}

QString Language::Text(const char* key) const { return texts_.value(QString::fromLatin1(key)); }

}  // namespace viewer
