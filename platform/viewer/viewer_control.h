// The viewer control: a page view with its side panel, tool bar and status
// bar, driven by dispatch calls (DISPIDs) and raising numbered events.
// The member and event tables are in viewer_members.cpp and README.md.
#pragma once
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "ax_control.h"
#include "language.h"
#include "morvane_ids.h"

class QLabel;
class QTimer;
class QToolBar;
class QTreeWidget;
class QSplitter;

namespace viewer {

class Measurements;
class PageLine;
class PageView;
class SearchWindow;
class SidePanel;
class PdfDocument;
class ToolHost;
struct UrlDownload;
enum class OpenResult;

// Bounds of a document fetched by address: its size, and the phases of the
// exchange (the sum is the deadline of the whole download).
struct DownloadLimits {
  uint64_t maxBytes = 512ull << 20;
  long resolveMs = 10000, connectMs = 10000, sendMs = 10000, receiveMs = 30000;
};
extern DownloadLimits g_downloadLimits;

// Arguments of one dispatch call, converted on demand.
class Call {
 public:
  Call(AxValue* args, int count, AxValue* result) : args_(args), count_(count), result_(result) {}
  int Count() const { return count_; }
  bool Given(int i) const;  // present and not "parameter not found"
  int64_t Int(int i) const;
  double Real(int i) const;
  bool Bool(int i) const;
  QString Text(int i) const;
  // Writes a by-reference argument back.
  void SetInt(int i, int64_t v);
  void SetReal(int i, double v);
  void SetText(int i, const QString& v);
  void ReturnInt(int64_t v, int32_t type = AX_I4);
  void ReturnBool(bool v);
  void ReturnText(const QString& v);

 private:
  AxValue* args_;
  int count_;
  AxValue* result_;
};

class ViewerControl : public QWidget {
  Q_OBJECT
 public:
  explicit ViewerControl(QWidget* parent = nullptr);
  ~ViewerControl() override;

  int32_t Invoke(int dispId, int kind, AxValue* args, int count, AxValue* result);
  static const char* EventSignature(int eventId);
  void ConnectEvents(AxEventSink sink, void* context);

  PageView* View() const { return view_; }
  std::shared_ptr<PdfDocument> SharedDocument() const { return document_; }
  const Language& Texts() const { return language_; }
  // The "Find Text Tool" window (null until first shown).
  SearchWindow* Search() const { return searchWindow_; }
  void ShowSearchWindow();
  // The measuring state: each document's scale, the labels on screen.
  Measurements& Measures() const { return *measurements_; }

  // Members (see the member table).
  void OpenDocument(const QString& path, const QString& password);
  void CloseDocument();
  void PrintDocument();
  void SaveDocumentAs(const QString& path);
  void SaveDocument();
  // Whether the document was changed (event 12) since it was opened or
  // last saved whole (property 12).
  bool Modified() const { return document_ && modified_; }
  QString GetPageText(int pageNumber);
  void ShowDocumentInfo();
  void SetContextMenuItems(const QString& captions);
  void SavePagesAsPdf(const QString& path, const QString& pageList);
  void LoadLanguageFile(const QString& fileName);
  void LoadDecryptPlugin(const QString& fileName) { decryptPlugin_ = fileName; }
  void ShowSidePanel(const QString& name);
  void SaveAttachment(int index, const QString& name);
  void SetCurrentTool(const QString& name);
  QString CurrentTool() const { return toolName_; }
  void SetZoom(int value);
  int Zoom() const;
  void SetRotation(int quarterTurns);
  int Rotation() const;
  void SetCurrentPage(int page);
  int CurrentPage() const;
  QString DocumentPath() const;
  QString DocumentFileName() const;  // of the file opened, also for URLs
  void RotatePage(int pageNumber, int quarterTurns);
  void ExportText(const QString& path);
  void ExportPageImage(const QString& path);
  void ShowAbout();
  void VisiblePages(int& first, int& last) const;  // counted from 1, 0 without pages
  QString DocumentTitle();

  // Switches (documented in README.md).
  void SetToolbarItemVisible(int index, bool on);
  void SetAutoBookmarks(bool on) { autoBookmarks_ = on; }
  void SetSmoothScrolling(bool on);
  void SetToolbarVisible(bool on);
  void SetStatusBarVisible(bool on);
  void SetWheelZoom(bool on);
  void SetCustomMenuOnly(bool on) { customMenuOnly_ = on; }
  void SetAntiAliasing(bool on);
  void SetBackgroundColor(int colorRef);

  // Property and member values that are only kept, by DISPID.
  std::map<int, QString> storedTexts;
  std::map<int, int64_t> storedNumbers;
  QString userName;
  bool readOnly = false;
  int backgroundColor = 0x808080;

  // Raises an event: args in declared order; by-reference ones are read
  // back into args after the handler.
  void Fire(int eventId, std::vector<AxValue>& args);
  void Fire(int eventId) {
    std::vector<AxValue> none;
    Fire(eventId, none);
  }
  void FireText(int eventId, const QString& text);
  void FireInts(int eventId, std::initializer_list<int64_t> values, int32_t type = AX_I4);
  void ReportError(const QString& text) { FireText(morvane::kEventError, text); }
  void SetStatus(const QString& text);
  QString Text(const char* key) const { return language_.Text(key); }

  // Editing the document (annotation tools and other editing tools):
  // whether it may be changed now; when not, the status text says why
  // (event 20).
  bool MayChangeDocument();
  // A page changed (-1: any page): it is drawn anew, event 12.
  void DocumentChanged(int page);
  // Ctrl+Z / Ctrl+Y: one step of the document's undo history.
  void UndoEdit(bool redo);
  // Selected text went to the clipboard (event 7).
  void TextCopied(int pageNumber, int characters) { FireInts(morvane::kEventTextCopied, {pageNumber, characters}); }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Opening failed (event 17 with the kind of failure).
  void ReportOpenFailure(OpenResult code);
  void StartDownload(const QString& url, const QString& password);
  void CancelDownload();
  void PollDownload();
  void OpenLocal(const std::string& local, const QString& shownPath, const QString& password);
  void ShowContextMenu(QPoint globalPos);
  void ShowDocument();
  void UpdateStatus();
  bool AskPassword(const QString& fileName, bool again, QString& password);
  std::string LocalPath(const QString& path) const;

  Language language_;
  PageView* view_;
  QToolBar* toolbar_;
  SidePanel* sidePanel_;
  QSplitter* splitter_;
  QLabel* statusBar_;  // the status part of the page line
  PageLine* pageLine_;
  SearchWindow* searchWindow_ = nullptr;  // owned by the window; deleted with the control
  std::shared_ptr<PdfDocument> document_;
  QString documentPath_;
  bool modified_ = false;
  QString toolName_ = QStringLiteral("Hand Tool");
  QStringList menuItems_;
  QString decryptPlugin_;
  bool autoBookmarks_ = true;
  bool customMenuOnly_ = false;
  AxEventSink sink_ = nullptr;
  void* sinkContext_ = nullptr;
  std::vector<QString> downloadedFiles_;
  std::shared_ptr<UrlDownload> download_;  // the download running, if any
  QSet<QString> reportedRenderErrors_;     // of the document open
  QTimer* downloadTimer_ = nullptr;
  // What the tools are handed; a child made after the view, so it outlives
  // the view's tools.
  ToolHost* toolHost_ = nullptr;
  Measurements* measurements_ = nullptr;
};

}  // namespace viewer
