/*
 * Hosts the toolbar, side panel, page view and page line of an embeddable viewer and turns its
 * public calls into operations on the open PdfDocument. OpenDocument sends local paths straight to
 * OpenLocal. Http and https addresses are fetched by a UrlDownload thread, which PollDownload
 * checks every 100 ms before OpenLocal opens the temporary file. ShowDocument hands document_ to
 * every view after opening and after changes that move pages, and CloseDocument takes it back from
 * them. Outcomes reach the host through Fire, which passes argument arrays to the sink set by
 * ConnectEvents. AskResponder may answer any dialog in place of the user.
 */
#include "viewer_control.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplitter>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "annotation_store.h"
#include "annotation_tools.h"
#include "control_tool_host.h"
#include "link_opener.h"
#include "measure_tools.h"
#include "page_line.h"
#include "page_view.h"
#include "search_window.h"
#include "side_panel.h"
#include "pdf_document.h"
#include "responder.h"
#include "tool_host.h"
#include "platform/native_name.h"
#include "platform/winhttp/transfer.h"

namespace viewer {

// Copied into each download thread when it starts, so a later change affects only later downloads.
DownloadLimits g_downloadLimits;

// A document given by address, fetched by the project's own transfer on a
// thread of its own into a temporary file; the UI thread polls it.
struct UrlDownload {
  // url and password are set by the UI thread before the worker starts; file is the temporary
  // file's path.
  QString url, password, file;
  // cancel is set by the UI thread and read by the progress callback; done is the worker's last
  // write.
  std::atomic<bool> cancel{false}, done{false};
  // Written by the progress callback and read by PollDownload. A declared size of 0 means the size
  // is unknown, and progress then shows only the amount received.
  std::atomic<uint64_t> received{0}, declared{0};
  int polls = 0;     // UI thread only
  QString reported;  // the progress the program's status line was given last
  // Set by the thread before `done`: why it failed, empty on success.
  QString failure;
  std::thread worker;

  // Runs on the worker thread: streams the body into the file, then sets failure and finally done,
  // so the UI thread reads failure only after seeing done.
  void Run(std::string fileName, DownloadLimits limits) {
    std::FILE* out = std::fopen(fileName.c_str(), "wb");
    httptransfer::Request request;
    request.url = httptransfer::EscapeUrlBytes(url.toUtf8().toStdString());
    request.method = "GET";
    request.maxBodyBytes = limits.maxBytes;
    request.resolveTimeoutMs = limits.resolveMs;
    request.connectTimeoutMs = limits.connectMs;
    request.sendTimeoutMs = limits.sendMs;
    request.receiveTimeoutMs = limits.receiveMs;
    bool writeFailed = false;
    request.bodyWriter = [&](const char* data, size_t size) {
      // Once the file could not be opened or a write fell short, this chunk and every later one
      // return false.
      writeFailed = writeFailed || !out || std::fwrite(data, 1, size, out) != size;
      return !writeFailed;
    };
    request.progress = [&](uint64_t got, uint64_t total) {
      received = got;
      declared = total;
      // Returning false while cancel is set asks the transfer to stop.
      return !cancel;
    };
    httptransfer::Reply reply = httptransfer::Perform(request);
    // A failed close counts as a failed write, because buffered data may not have reached the
    // file.
    if (out && std::fclose(out) != 0) writeFailed = true;
    int status = 0;
    // Reads the status code from the first header line: "HTTP/1.1 404 Not Found" gives 404.
    // Without such a line, status stays 0.
    std::sscanf(reply.headerBlock.c_str(), "HTTP/%*s %d", &status);
    using httptransfer::Outcome;
    // The order picks the message: cancel first, then local write errors, the size limit, a
    // complete reply without a 2xx status, then transport outcomes. A complete reply with status
    // 200 to 299 leaves failure empty.
    if (cancel) failure = QStringLiteral("cancelled");
    else if (writeFailed) failure = QStringLiteral("the temporary file cannot be written");
    else if (reply.outcome == Outcome::TooLarge)
      failure = QStringLiteral("larger than %1 MB").arg(limits.maxBytes >> 20);
    else if (reply.outcome == Outcome::Complete && (status < 200 || status > 299))
      failure = QStringLiteral("the server answered %1").arg(status);
    else if (reply.outcome != Outcome::Complete) {
      // Any incomplete outcome not named below shares the last message.
      switch (reply.outcome) {
        case Outcome::NameNotResolved: failure = QStringLiteral("the server's name is not known"); break;
        case Outcome::CannotConnect: failure = QStringLiteral("no connection to the server"); break;
        case Outcome::SecureFailure: failure = QStringLiteral("the server's certificate is not trusted"); break;
        case Outcome::ConnectTimeout: failure = QStringLiteral("the server did not answer in time"); break;
        case Outcome::BadRequest: failure = QStringLiteral("the address cannot be fetched"); break;
        default: failure = QStringLiteral("the server did not send the whole document in time"); break;
      }
    }
    // Set last; as an atomic store it makes failure visible to the thread that reads done as true.
    done = true;
  }
};

namespace {

// Converts points to millimetres at 25.4 mm per 72 points with no decimals: 595 x 842 points gives
// 210 x 297 mm.
QString FormatSize(QSizeF points) {
  return QStringLiteral("%1 x %2 mm").arg(points.width() * 25.4 / 72, 0, 'f', 0).arg(points.height() * 25.4 / 72, 0, 'f', 0);
}

// "1,3-5" -> {0, 2, 3, 4}; empty on a bad list.
std::vector<int> ParsePageList(const QString& list, int pageCount) {
  std::vector<int> pages;
  for (QString part : list.split(',', Qt::SkipEmptyParts)) {
    part = part.trimmed();
    QStringList ends = part.split('-');
    bool ok1 = false, ok2 = false;
    int from = ends.value(0).trimmed().toInt(&ok1);
    // A single number stands for both ends, so "4" means 4-4. A part with two dashes, a
    // non-number, zero, a reversed range or a page past pageCount empties the whole result.
    int to = ends.size() == 2 ? ends[1].trimmed().toInt(&ok2) : (ok2 = true, from);
    if (!ok1 || !ok2 || ends.size() > 2 || from < 1 || to < from || to > pageCount) return {};
    // Duplicates are kept: "1,1" gives {0, 0}.
    for (int p = from; p <= to; ++p) pages.push_back(p - 1);
  }
  return pages;
}

}  // namespace

ViewerControl::ViewerControl(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MorvaneCoreControl"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbar_ = new QToolBar(this);
  // LoadLanguageFile and SetToolbarItemVisible address these actions by index, so the order (open,
  // save, print, zoom in, zoom out) matters.
  toolbar_->addAction(language_.Text("ToolOpen"), this, [this] {
    QString file = QFileDialog::getOpenFileName(this, language_.Text("ToolOpen"), QString(),
                                                QStringLiteral("PDF (*.pdf *.PDF)"));
    if (!file.isEmpty()) OpenDocument(file, QString());
  });
  toolbar_->addAction(language_.Text("ToolSave"), this, [this] { SaveDocument(); });
  toolbar_->addAction(language_.Text("ToolPrint"), this, [this] { PrintDocument(); });
  // The zoom steps 1.25 and 0.8 undo each other (1.25 x 0.8 = 1), both about the viewport's
  // centre.
  toolbar_->addAction(language_.Text("ToolZoomIn"), this, [this] { view_->ZoomBy(1.25, view_->viewport()->rect().center()); });
  toolbar_->addAction(language_.Text("ToolZoomOut"), this, [this] { view_->ZoomBy(0.8, view_->viewport()->rect().center()); });
  layout->addWidget(toolbar_);
  splitter_ = new QSplitter(this);
  sidePanel_ = new SidePanel(splitter_, language_);
  view_ = new PageView(splitter_);
  splitter_->addWidget(sidePanel_);
  splitter_->addWidget(view_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  layout->addWidget(splitter_, 1);
  pageLine_ = new PageLine(this);
  statusBar_ = pageLine_->Status();
  layout->addWidget(pageLine_);
  // The tool host is made before the measurements, which keep a reference to it.
  toolHost_ = MakeToolHost(*this);
  measurements_ = new Measurements(*toolHost_, this);  // labels of measurements also without their tools
  // The page line counts pages from 1, the view from 0.
  connect(pageLine_, &PageLine::PageWanted, this, [this](int page) { view_->GoToPage(page - 1); });

  connect(sidePanel_, &SidePanel::PageChosen, this, [this](int page) { view_->GoToPage(page); });
  connect(sidePanel_, &SidePanel::LayersChanged, this, [this] {
    // A layer change alters what the tiles show, so every cached tile is dropped and the viewport
    // repainted.
    view_->Renderer().ClearCache();
    view_->viewport()->update();
  });
  connect(sidePanel_, &SidePanel::AttachmentWanted, this, &ViewerControl::SaveAttachment);
  connect(view_, &PageView::ZoomChanged, this, [this] {
    pageLine_->SetZoom(Zoom());
    Fire(morvane::kEventZoomChanged);
  });
  connect(view_, &PageView::CurrentPageChanged, this, [this](int page) {
    sidePanel_->SetCurrentPage(page);
    UpdateStatus();
    FireInts(morvane::kEventPageChanged, {page});
  });
  connect(view_, &PageView::RotationChanged, this,
          [this](int turns) { FireInts(morvane::kEventRotationChanged, {turns, CurrentPage()}); });
  connect(view_, &PageView::DoubleClicked, this, [this](int page, QPointF p) {
    FireInts(morvane::kEventDoubleClick, {page + 1, static_cast<int64_t>(p.x()), static_cast<int64_t>(p.y())});
  });
  connect(view_, &PageView::ToolFinished, this, [this](int page, QPointF p) {
    FireInts(morvane::kEventToolFinished, {page + 1, static_cast<int64_t>(p.x()), static_cast<int64_t>(p.y())});
  });
  connect(view_, &PageView::ContextMenuWanted, this, &ViewerControl::ShowContextMenu);
  connect(view_, &PageView::UndoWanted, this, &ViewerControl::UndoEdit);
  ShowAnnotationTips(*view_);
  // Every tile of a page that cannot be drawn fails alike: one report each.
  connect(view_, &PageView::RenderFailed, this, [this](const QString& message) {
    if (reportedRenderErrors_.contains(message)) return;
    reportedRenderErrors_.insert(message);
    ReportError(language_.Text("ErrorRender").arg(message));
  });
  connect(view_, &PageView::LinkClicked, this, [this](int page, const QString& uri) {
    FireText(morvane::kEventExternalLink, uri);
    // args[0] is a by-reference boolean the sink may set to block the link; args[1] is the page
    // counted from 1. Any non-zero value written back blocks the link.
    std::vector<AxValue> args(2);
    args[0].type = AX_BOOL;
    args[0].byRef = 1;
    args[1].type = AX_I4;
    args[1].integer = page + 1;
    Fire(morvane::kEventBeforeLink, args);
    bool blocked = args[0].integer != 0;
    for (auto& a : args) AxValueClear(&a);
    // The folder of the document's path is passed as the base for the link.
    if (!blocked) FollowExternalLink(this, language_, uri, QFileInfo(documentPath_).absolutePath());
  });
}

ViewerControl::~ViewerControl() {
  // The sink is cleared first, so nothing torn down below fires events.
  sink_ = nullptr;
  // Joins the worker thread of any running download before the view is taken apart.
  CancelDownload();
  delete searchWindow_;
  view_->SetDocument(nullptr);
  for (const QString& file : downloadedFiles_) QFile::remove(file);
}

void ViewerControl::ConnectEvents(AxEventSink sink, void* context) {
  sink_ = sink;
  sinkContext_ = context;
}

void ViewerControl::Fire(int eventId, std::vector<AxValue>& args) {
  // Does nothing until ConnectEvents sets a sink. Arguments go by pointer, so the sink can write
  // back into by-reference entries.
  if (sink_) sink_(sinkContext_, eventId, args.data(), static_cast<int32_t>(args.size()));
}

void ViewerControl::FireText(int eventId, const QString& text) {
  std::vector<AxValue> args(1);
  args[0].type = AX_BSTR;
  args[0].length = static_cast<int32_t>(text.size());
  // The text is copied together with its terminating zero; AxValueClear follows the call.
  args[0].text = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
  if (args[0].text) std::memcpy(args[0].text, text.utf16(), (text.size() + 1) * sizeof(char16_t));
  Fire(eventId, args);
  AxValueClear(&args[0]);
}

void ViewerControl::FireInts(int eventId, std::initializer_list<int64_t> values, int32_t type) {
  std::vector<AxValue> args;
  for (int64_t v : values) {
    AxValue a{};
    a.type = type;
    a.integer = v;
    args.push_back(a);
  }
  Fire(eventId, args);
}

void ViewerControl::ReportOpenFailure(OpenResult code) {
  // The failure kind goes out with type AX_I2.
  FireInts(morvane::kEventOpenFailed, {static_cast<int>(code)}, AX_I2);
}

void ViewerControl::SetStatus(const QString& text) {
  statusBar_->setText(text);
  // Every status text is also fired as an event.
  FireText(morvane::kEventStatusText, text);
}

void ViewerControl::UpdateStatus() {
  // Without a document the page line shows page 0 of 0.
  pageLine_->SetPage(document_ ? CurrentPage() + 1 : 0, document_ ? document_->PageCount() : 0);
  pageLine_->SetZoom(Zoom());
}

std::string ViewerControl::LocalPath(const QString& path) const {
  QString p = path;
  // A file: address becomes a local path, and backslashes become forward slashes, before the name
  // is encoded.
  if (p.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) p = QUrl(p).toLocalFile();
  p.replace('\\', '/');
  // A name's bytes that are not UTF-8 come as characters of their own.
  return nativename::UnescapeBytes(QFile::encodeName(p).toStdString());
}

bool ViewerControl::AskPassword(const QString& fileName, bool again, QString& password) {
  QString prompt = language_.Text(again ? "PasswordWrong" : "PasswordPrompt").arg(fileName);
  bool accepted = false;
  // When a responder answers, it replaces the dialog and its accepted flag is the result.
  if (AskResponder("password", prompt, accepted, password)) return accepted;
  bool ok = false;
  password = QInputDialog::getText(this, language_.Text("PasswordTitle"), prompt, QLineEdit::Password, QString(), &ok);
  return ok;
}

void ViewerControl::OpenDocument(const QString& pathText, const QString& password) {
  // A running download and the open document go first, so a failed open leaves no document behind.
  CancelDownload();
  CloseDocument();
  QString path = pathText.trimmed();
  QUrl url(path);
  bool remote = path.contains(QLatin1String("://")) && !path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
  if (!remote) {
    OpenLocal(LocalPath(path), path, password);
    return;
  }
  QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty()) {
    ReportOpenFailure(OpenResult::BadUrl);
    return;
  }
  // Only the web's own schemes: an ftp or any other address is refused.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    SetStatus(language_.Text("DownloadScheme").arg(path));
    ReportOpenFailure(OpenResult::BadUrl);
    return;
  }
  StartDownload(path, password);
}

void ViewerControl::StartDownload(const QString& url, const QString& password) {
  // The file is kept after closing (autoRemove off) so the worker can write it by name. Its path
  // goes into downloadedFiles_, which the destructor removes.
  QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/morvane-XXXXXX.pdf"));
  temp.setAutoRemove(false);
  if (!temp.open()) {
    ReportOpenFailure(OpenResult::DownloadFailed);
    return;
  }
  auto download = std::make_shared<UrlDownload>();
  download->url = url;
  download->password = password;
  download->file = temp.fileName();
  temp.close();
  downloadedFiles_.push_back(download->file);
  download_ = download;
  // The worker gets a raw pointer. PollDownload and CancelDownload hold a shared copy across the
  // join, so the object outlives the thread.
  download->worker = std::thread(&UrlDownload::Run, download.get(), QFile::encodeName(download->file).toStdString(),
                                 g_downloadLimits);
  // Esc anywhere in the program ends the download.
  qApp->installEventFilter(this);
  // The timer is made once and reused by later downloads.
  if (!downloadTimer_) {
    downloadTimer_ = new QTimer(this);
    downloadTimer_->setInterval(100);
    connect(downloadTimer_, &QTimer::timeout, this, &ViewerControl::PollDownload);
  }
  downloadTimer_->start();
  SetStatus(language_.Text("DownloadStarted").arg(url));
}

void ViewerControl::PollDownload() {
  std::shared_ptr<UrlDownload> download = download_;
  if (!download) return;
  if (!download->done) {
    uint64_t got = download->received, total = download->declared;
    // Sizes are shown in KB by shifting 10 bits: 1,572,864 of 3,145,728 bytes shows "1536 / 3072
    // KB".
    QString amount = total ? QStringLiteral("%1 / %2 KB").arg(got >> 10).arg(total >> 10)
                           : QStringLiteral("%1 KB").arg(got >> 10);
    QString text = language_.Text("DownloadProgress").arg(download->url, amount);
    // The page line follows every step; the program's status line (event
    // 20) twice a second.
    statusBar_->setText(text);
    // With the 100 ms timer, every fifth poll comes each half second. The event goes out only when
    // the text differs from the last one sent.
    if (++download->polls % 5 == 0 && text != download->reported) {
      download->reported = text;
      FireText(morvane::kEventStatusText, text);
    }
    return;
  }
  downloadTimer_->stop();
  qApp->removeEventFilter(this);
  // done is already true, so the join returns as soon as Run has returned.
  download->worker.join();
  download_.reset();
  if (!download->failure.isEmpty()) {
    QFile::remove(download->file);
    SetStatus(language_.Text("DownloadFailed").arg(download->url, download->failure));
    ReportOpenFailure(OpenResult::DownloadFailed);
    return;
  }
  // The temporary file is opened, but the address becomes the document's path, which makes
  // SaveDocument refuse to save.
  OpenLocal(QFile::encodeName(download->file).toStdString(), download->url, download->password);
}

void ViewerControl::CancelDownload() {
  std::shared_ptr<UrlDownload> download = download_;
  if (!download) return;
  // download_ is cleared before the join, so a second call returns at once.
  download_.reset();
  if (downloadTimer_) downloadTimer_->stop();
  qApp->removeEventFilter(this);
  download->cancel = true;
  download->worker.join();  // the transfer looks at the flag every 50 ms
  QFile::remove(download->file);
}

bool ViewerControl::eventFilter(QObject* watched, QEvent* event) {
  // Esc is taken only while a download runs; returning true swallows the key press for every
  // object in the application.
  if (download_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    QString url = download_->url;
    CancelDownload();
    SetStatus(language_.Text("DownloadCancelled").arg(url));
    ReportOpenFailure(OpenResult::DownloadFailed);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ViewerControl::OpenLocal(const std::string& local, const QString& path, const QString& password) {
  OpenResult result = OpenResult::Ok;
  std::string error;
  std::unique_ptr<PdfDocument> doc = PdfDocument::Open(local, result, error);
  if (result == OpenResult::NeedsPassword) {
    std::string given = password.toStdString();
    // A password given by the caller is tried first. If it fails, the first prompt already says
    // the password was wrong.
    bool ok = !password.isEmpty() && doc->Authenticate(given);
    bool again = !password.isEmpty();
    QString fileName = QFileInfo(QFile::decodeName(local.c_str())).fileName();
    // Ask until the right password comes or the user gives up.
    while (!ok) {
      QString typed;
      if (!AskPassword(fileName, again, typed)) break;
      ok = doc->Authenticate(typed.toStdString());
      again = true;
    }
    if (!ok) {
      ReportOpenFailure(OpenResult::WrongPassword);
      return;
    }
    // Page sizes are loaded only after authentication, so a failure here is reported as a damaged
    // file.
    if (!doc->LoadPageSizes(error)) {
      ReportOpenFailure(OpenResult::Damaged);
      return;
    }
    result = OpenResult::Ok;
  }
  // !doc also covers an Open that reported Ok without returning a document.
  if (result != OpenResult::Ok || !doc) {
    // The page line says why; event 17 gives the kind.
    if (!error.empty() && !local.empty())
      SetStatus(language_.Text("ErrorOpen").arg(QString::fromStdString(nativename::EscapeBytes(local)),
                                               QString::fromStdString(error)));
    ReportOpenFailure(result);
    return;
  }
  // Ownership moves to a shared pointer because the view, panels and render threads keep copies of
  // it.
  document_ = std::shared_ptr<PdfDocument>(doc.release());
  documentPath_ = path;  // as the caller gave it
  modified_ = false;
  ShowDocument();
  // The bookmarks panel opens on its own only when autoBookmarks_ is set and the document has an
  // outline. The splitter gives it 180 pixels and the view at least 200.
  if (autoBookmarks_ && sidePanel_->HasOutline()) {
    sidePanel_->ShowPanel(SidePanel::Bookmarks);
    splitter_->setSizes({180, std::max(200, width() - 180)});
  }
  FireInts(morvane::kEventDocumentOpened, {document_->PageCount()});
  SetStatus(language_.Text(document_->Repaired() ? "StatusRepaired" : "StatusOpened").arg(DocumentFileName()));
  UpdateStatus();
}

// Every view of the document takes it again: after opening, and after a
// change that moves its pages.
void ViewerControl::ShowDocument() {
  // The view goes first, because the side panel then takes the renderer's budget and the
  // DocumentId the view holds now.
  view_->SetDocument(document_);
  // Thumbnails share the view's memory budget.
  sidePanel_->SetCacheBudget(view_->Renderer().Budget(), view_->DocumentId());
  sidePanel_->SetDocument(document_);
  if (searchWindow_) searchWindow_->SetDocument(document_);
  measurements_->SetDocument(document_);
}

void ViewerControl::CloseDocument() {
  // Render errors are forgotten even when no document is open, so the next document reports each
  // message once again.
  reportedRenderErrors_.clear();
  if (!document_) return;
  // Every view drops the document before document_ is reset.
  view_->SetDocument(nullptr);
  if (searchWindow_) searchWindow_->SetDocument(nullptr);
  measurements_->SetDocument(nullptr);
  document_.reset();
  documentPath_.clear();
  modified_ = false;
  sidePanel_->SetDocument(nullptr);
  statusBar_->clear();  // its texts (the file opened, figures, the scale) were about this document
  UpdateStatus();
  Fire(morvane::kEventDocumentClosed);
}

void ViewerControl::ShowSidePanel(const QString& name) {
  SidePanel::Panel panel = SidePanel::PanelOf(name);
  if (panel == SidePanel::None) {
    // An unknown panel name is only stored; nothing is shown or hidden.
    storedTexts[morvane::DispShowSidePanel] = name;
    return;
  }
  sidePanel_->Toggle(panel);
  // The width is set only when the toggle left the panel visible.
  if (sidePanel_->isVisible()) splitter_->setSizes({180, std::max(200, width() - 180)});
}

void ViewerControl::SaveAttachment(int index, const QString& name) {
  if (!document_) return;
  bool accepted = false;
  QString path;
  // A responder answers in place of the save dialog. A cancelled dialog gives an empty path, and
  // nothing is saved.
  if (!AskResponder("saveattachment", name, accepted, path)) {
    path = QFileDialog::getSaveFileName(this, name, name);
    accepted = !path.isEmpty();
  }
  if (!accepted || path.isEmpty()) return;
  std::string error;
  if (!document_->SaveAttachment(index, LocalPath(path), error))
    ReportError(language_.Text("ErrorSave").arg(QString::fromStdString(error)));
}

QString ViewerControl::DocumentPath() const { return documentPath_; }

QString ViewerControl::DocumentFileName() const {
  // The name comes from the path the document was opened from, so a downloaded document shows its
  // temporary file's name.
  return document_ ? QFileInfo(QFile::decodeName(document_->Path().c_str())).fileName() : QString();
}

void ViewerControl::SetZoom(int value) {
  // 0 to 2 are zoom modes, larger values a percentage, and negative values are ignored.
  if (value < 0) return;
  if (value <= 2) view_->SetZoom(static_cast<ZoomMode>(value));
  else view_->SetZoom(ZoomMode::Percent, value);
}

// The effective percent, rounded: 66.6 gives 67.
int ViewerControl::Zoom() const { return static_cast<int>(std::lround(view_->EffectivePercent())); }

// Any count of quarter turns is folded into 0..3: -1 becomes 3 and 5 becomes 1.
void ViewerControl::SetRotation(int quarterTurns) { view_->SetRotation(((quarterTurns % 4) + 4) % 4); }
int ViewerControl::Rotation() const { return view_->Rotation(); }
void ViewerControl::SetCurrentPage(int page) { view_->GoToPage(page); }
// A negative current page (none shown) is reported as 0.
int ViewerControl::CurrentPage() const { return std::max(0, view_->CurrentPage()); }

void ViewerControl::SetCurrentTool(const QString& name) {
  // Choosing the current tool again keeps it: no new tool and no event.
  if (name != toolName_) {
    toolName_ = name;
    // Read before SetTool replaces the tool, so the status can be cleared when measuring ends.
    const bool wasMeasuring = view_->Tool()->Measures();
    view_->SetTool(MakeTool(name, *toolHost_));
    FireText(morvane::kEventToolChanged, name);
    // The measuring tools say at once which scale they measure at; their
    // scale and figures leave the page line with them.
    if (view_->Tool()->Measures()) {
      if (document_) SetStatus(measurements_->ScaleText());
    } else if (wasMeasuring) {
      statusBar_->clear();
    }
  }
  // The search window comes up on every choice of its tool, also again, and
  // last: the program docks the window in front right after.
  if (name == QLatin1String("Find Text Tool")) ShowSearchWindow();
}

QString ViewerControl::GetPageText(int pageNumber) {
  if (!document_) return {};
  std::string error;
  // pageNumber counts from 1. The text comes back as UTF-16, and errors are not reported.
  std::u16string text = document_->PageText(pageNumber - 1, error);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

void ViewerControl::RotatePage(int pageNumber, int quarterTurns) {
  // A read-only control ignores page rotation, with no status text.
  if (!document_ || readOnly) return;
  std::string error;
  if (!document_->SetPageRotation(pageNumber - 1, quarterTurns, error)) {
    ReportError(QString::fromStdString(error));
    return;
  }
  ShowDocument();  // hits, labels and snapping points move with the page
  view_->GoToPage(pageNumber - 1);
  modified_ = true;
  Fire(morvane::kEventDocumentChanged);
}

void ViewerControl::SaveDocumentAs(const QString& path) {
  // An empty path is a cancelled save dialog.
  if (!document_ || path.trimmed().isEmpty()) return;
  std::string error;
  // The trimmed path is converted as LocalPath does, so file: addresses and backslashes are
  // handled.
  std::string target = LocalPath(path.trimmed());
  if (!document_->SaveAs(target, error)) {
    ReportError(language_.Text("ErrorSave").arg(QString::fromStdString(error)));
    return;
  }
  modified_ = false;
  // The saved name is shown with its non-UTF-8 bytes escaped, as in open errors.
  QString saved = QString::fromStdString(nativename::EscapeBytes(target));
  SetStatus(language_.Text("StatusSaved").arg(saved));
  std::vector<AxValue> args(2);
  args[0].type = AX_BSTR;
  args[0].length = static_cast<int32_t>(saved.size());
  args[0].text = static_cast<char16_t*>(std::malloc((saved.size() + 1) * sizeof(char16_t)));
  if (args[0].text) std::memcpy(args[0].text, saved.utf16(), (saved.size() + 1) * sizeof(char16_t));
  args[1].type = AX_I4;
  args[1].integer = 1;
  Fire(morvane::kEventSaved, args);
  AxValueClear(&args[0]);
}

void ViewerControl::SaveDocument() {
  // A document opened from an address has no local file, so plain save does nothing for it.
  if (!document_ || documentPath_.contains(QLatin1String("://"))) return;
  SaveDocumentAs(documentPath_);
}

void ViewerControl::SavePagesAsPdf(const QString& path, const QString& pageList) {
  if (!document_ || path.trimmed().isEmpty()) return;
  // A bad list or an empty one reports an error and writes nothing.
  std::vector<int> pages = ParsePageList(pageList, document_->PageCount());
  if (pages.empty()) {
    ReportError(language_.Text("ErrorPageList").arg(pageList));
    return;
  }
  std::string error;
  if (!document_->SavePages(LocalPath(path.trimmed()), pages, error, &CopyPageAnnotations))
    ReportError(language_.Text("ErrorSave").arg(QString::fromStdString(error)));
}

void ViewerControl::ExportText(const QString& path) {
  if (!document_ || path.trimmed().isEmpty()) return;
  // The path goes through LocalPath and back to a QString, so file: addresses work here too.
  QFile file(QFile::decodeName(LocalPath(path.trimmed()).c_str()));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ReportError(language_.Text("ErrorSave").arg(file.errorString()));
    return;
  }
  // Each page's text ends with CR LF and a form feed, which keeps pages apart in the file. Pages
  // are numbered from 1, as GetPageText expects.
  for (int i = 1; i <= document_->PageCount(); ++i) file.write((GetPageText(i) + QStringLiteral("\r\n\f")).toUtf8());
}

void ViewerControl::ExportPageImage(const QString& path) {
  if (!document_ || path.trimmed().isEmpty()) return;
  int page = CurrentPage();
  QSizeF size = document_->PageSize(page);
  // 150 dpi means 150 / 72 pixels per point, so an A4 page of 595 x 842 points becomes 1240 x 1754
  // pixels.
  float scale = 150.0f / 72.0f;
  // An odd rotation swaps width and height before scaling.
  QSize pixels = ((Rotation() & 1) ? size.transposed() : size).toSize() * scale;
  // Rendered on the UI thread with the base context and no cookie, so it runs to the end.
  QImage image = document_->Render(MupdfContext::Instance().Base(), page, scale, Rotation(), QRect(QPoint(), pixels), nullptr);
  if (image.isNull() || !image.save(QFile::decodeName(LocalPath(path.trimmed()).c_str())))
    ReportError(language_.Text("ErrorSave").arg(path));
}

void ViewerControl::ShowDocumentInfo() {
  if (!document_) return;
  DocumentInfo info = document_->Info();
  QList<QPair<QString, QString>> rows = {
      {language_.Text("InfoFile"), documentPath_},
      {language_.Text("InfoTitleField"), info.title},
      {language_.Text("InfoAuthor"), info.author},
      {language_.Text("InfoSubject"), info.subject},
      {language_.Text("InfoKeywords"), info.keywords},
      {language_.Text("InfoCreator"), info.creator},
      {language_.Text("InfoProducer"), info.producer},
      {language_.Text("InfoCreated"), info.created},
      {language_.Text("InfoModified"), info.modified},
      {language_.Text("InfoPages"), QString::number(info.pageCount)},
      {language_.Text("InfoPageSize"), FormatSize(info.firstPageSize)},
      {language_.Text("InfoVersion"), info.format},
      {language_.Text("InfoEncryption"), info.encryption},
      {language_.Text("InfoFileSize"), language_.Text("InfoBytes").arg(info.fileSize)},
  };
  QString text;
  for (const auto& row : rows) text += row.first + QStringLiteral(": ") + row.second + '\n';
  bool accepted = false;
  QString answer;
  // A responder receives the rows as "label: value" lines and replaces the dialog.
  if (AskResponder("info", text, accepted, answer)) return;
  QDialog dialog(this);
  dialog.setWindowTitle(language_.Text("InfoTitle"));
  auto* form = new QFormLayout(&dialog);
  for (const auto& row : rows) {
    auto* value = new QLabel(row.second, &dialog);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(row.first + ':', value);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  form->addRow(buttons);
  dialog.exec();
}

void ViewerControl::PrintDocument() {
  if (!document_) return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(DocumentFileName());
  printer.setFromTo(1, document_->PageCount());
  bool accepted = false;
  QString answer;
  // A responder's answer is taken as a PDF file to print into at 150 dpi; declining ends printing.
  if (AskResponder("print", documentPath_, accepted, answer)) {
    if (!accepted) return;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(answer);
    printer.setResolution(150);
  } else {
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, document_->PageCount());
    if (dialog.exec() != QDialog::Accepted) return;
  }
  // A page of 0 means no range was chosen, so printing goes from the first page to the last.
  int from = printer.fromPage() > 0 ? printer.fromPage() : 1;
  int to = printer.toPage() > 0 ? printer.toPage() : document_->PageCount();
  QPainter painter;
  if (!painter.begin(&printer)) {
    ReportError(language_.Text("ErrorPrint"));
    return;
  }
  // Rendered at the printer's resolution, at most 300 dpi, to keep the
  // spooled pages of large drawings within memory.
  double dpi = std::min(300, printer.resolution());
  int printed = 0;
  for (int page = from - 1; page < to; ++page) {
    if (printed > 0) printer.newPage();
    QSizeF size = document_->PageSize(page);
    // Landscape pages on portrait paper are rendered turned a quarter so they fill the sheet.
    bool turn = size.width() > size.height() && printer.pageLayout().orientation() == QPageLayout::Portrait;
    QSizeF rotated = turn ? size.transposed() : size;
    float scale = static_cast<float>(dpi / 72.0);
    // At 300 dpi an A4 page is 2479 x 3508 pixels.
    QImage image = document_->Render(MupdfContext::Instance().Base(), page, scale, turn ? 1 : 0,
                                     QRect(QPoint(), (rotated * scale).toSize()), nullptr);
    QRect target = painter.viewport();
    QSize fitted = image.size().scaled(target.size(), Qt::KeepAspectRatio);
    // Scaled to fit the printable area while keeping the aspect ratio, centred across and placed
    // at the top.
    painter.drawImage(QRect(target.topLeft() + QPoint((target.width() - fitted.width()) / 2, 0), fitted), image);
    ++printed;
  }
  painter.end();
  SetStatus(language_.Text("StatusPrinted").arg(printed));
  FireInts(morvane::kEventPrinted, {printed});
}

void ViewerControl::SetContextMenuItems(const QString& captions) {
  // Captions are split on commas, so a caption cannot hold one; empty parts are skipped.
  menuItems_ = captions.split(',', Qt::SkipEmptyParts);
}

bool ViewerControl::MayChangeDocument() {
  // Checks in order: a document, then read-only, then the store's Editable. Each refusal after the
  // first sets the status text.
  if (!document_) return false;
  if (readOnly) {
    SetStatus(language_.Text("EditReadOnly"));
    return false;
  }
  if (!AnnotationStore::Editable(*document_)) {
    SetStatus(language_.Text("EditForbidden"));
    return false;
  }
  return true;
}

void ViewerControl::DocumentChanged(int page) {
  // Measurements of the page are forgotten before the view and panel redraw it.
  measurements_->Forget(page);
  view_->PageContentChanged(page);
  sidePanel_->PageChanged(page);
  modified_ = true;
  Fire(morvane::kEventDocumentChanged);
}

void ViewerControl::UndoEdit(bool redo) {
  if (!document_ || readOnly) return;
  std::string error;
  // Nothing happens for a read-only control. done is false when there was nothing to undo or the
  // step failed; error tells which.
  bool done = redo ? AnnotationStore::Redo(*document_, error) : AnnotationStore::Undo(*document_, error);
  // A page turn is a step too: pages whose size changed are laid out anew.
  std::vector<QSizeF> before;
  // Sizes are recorded only when a step was applied.
  for (int i = 0; done && i < document_->PageCount(); ++i) before.push_back(document_->PageSize(i));
  // If the sizes cannot be loaded again, the layout stays as it is, but the change is still
  // reported.
  if (done && document_->LoadPageSizes(error)) {
    bool turned = false;
    for (int i = 0; i < document_->PageCount() && i < static_cast<int>(before.size()); ++i)
      turned = turned || document_->PageSize(i) != before[i];
    if (turned) {
      int page = CurrentPage();
      ShowDocument();
      view_->GoToPage(page);
    }
  }
  if (done) DocumentChanged(-1);
  else if (!error.empty()) ReportError(QString::fromStdString(error));
}

void ViewerControl::ShowContextMenu(QPoint globalPos) {
  // On an annotation: its style menu instead.
  if (ShowAnnotationMenu(*toolHost_, *view_, view_->viewport()->mapFromGlobal(globalPos))) return;
  QMenu menu(this);
  // Program items carry their index from 1 as data. Built-in entries use -1 to -6, and 0 means no
  // choice.
  for (int i = 0; i < menuItems_.size(); ++i) menu.addAction(menuItems_[i])->setData(i + 1);
  // Selected text can be copied, also when the menu holds only the
  // program's items (they keep their numbers).
  ViewerTool* tool = view_->Tool();
  if (!tool->SelectedText().isEmpty()) menu.addAction(language_.Text("MenuCopy"))->setData(-6);
  // The built-in entries are shown unless customMenuOnly_ is set and the program gave items.
  if (!customMenuOnly_ || menuItems_.isEmpty()) {
    if (!menuItems_.isEmpty()) menu.addSeparator();
    menu.addAction(language_.Text("MenuZoomIn"))->setData(-1);
    menu.addAction(language_.Text("MenuZoomOut"))->setData(-2);
    menu.addAction(language_.Text("MenuRotateClockwise"))->setData(-3);
    menu.addAction(language_.Text("MenuRotateCounterClockwise"))->setData(-4);
    menu.addAction(language_.Text("MenuProperties"))->setData(-5);
  }
  int chosen = 0;
  QStringList captions;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) captions << a->text();
  bool accepted = false;
  QString answer;
  // A responder gets the captions one per line, separators left out.
  if (AskResponder("contextmenu", captions.join('\n'), accepted, answer)) {
    int index = accepted ? answer.toInt() : 0;
    // The answer counts every entry shown, from 1.
    QList<QAction*> actions;
    for (QAction* a : menu.actions())
      if (!a->isSeparator()) actions << a;
    // With two program items, answer 2 picks the second one, data 2. An answer out of range
    // chooses nothing.
    if (index >= 1 && index <= actions.size()) chosen = actions[index - 1]->data().toInt();
  } else if (QAction* a = menu.exec(globalPos)) {
    chosen = a->data().toInt();
  }
  QPoint center = view_->viewport()->rect().center();
  switch (chosen) {
    case 0: break;
    case -1: view_->ZoomBy(1.25, center); break;
    case -2: view_->ZoomBy(0.8, center); break;
    // Clockwise is one quarter turn more and counter-clockwise three more; SetRotation folds the
    // sum into 0..3.
    case -3: SetRotation(Rotation() + 1); break;
    case -4: SetRotation(Rotation() + 3); break;
    case -5: ShowDocumentInfo(); break;
    case -6: tool->CopySelection(); break;
    // A program item fires its index from 1 with type AX_I2.
    default: FireInts(morvane::kEventMenuItem, {chosen}, AX_I2); break;
  }
}

void ViewerControl::LoadLanguageFile(const QString& fileName) {
  if (!language_.Load(fileName)) return;
  QList<QAction*> actions = toolbar_->actions();
  const char* keys[] = {"ToolOpen", "ToolSave", "ToolPrint", "ToolZoomIn", "ToolZoomOut"};
  // Only the first five actions are renamed, in the order the constructor added them.
  for (int i = 0; i < actions.size() && i < 5; ++i) actions[i]->setText(language_.Text(keys[i]));
  sidePanel_->Retranslate();
  UpdateStatus();
}

void ViewerControl::ShowAbout() {
  bool accepted = false;
  QString answer;
  if (AskResponder("about", language_.Text("AboutText"), accepted, answer)) return;
  QMessageBox::about(this, QStringLiteral("MorvaneCore"), language_.Text("AboutText"));
}

void ViewerControl::VisiblePages(int& first, int& last) const {
  // Pages are numbered from 1, and 0 means none. The scan stops at the first hidden page after a
  // visible one, so only the first run of visible pages counts.
  first = last = 0;
  if (!document_) return;
  QRect window = view_->viewport()->rect();
  for (int i = 0; i < document_->PageCount(); ++i) {
    if (!view_->PageRect(i).intersects(window)) {
      if (first) break;
      continue;
    }
    if (!first) first = i + 1;
    last = i + 1;
  }
}

QString ViewerControl::DocumentTitle() {
  // The stored text stands in both without a document and when the document has no title.
  if (!document_) return storedTexts[morvane::DispDocumentTitle];
  QString title = document_->Info().title;
  return title.isEmpty() ? storedTexts[morvane::DispDocumentTitle] : title;
}

void ViewerControl::SetToolbarItemVisible(int index, bool on) {
  QList<QAction*> actions = toolbar_->actions();
  // An index past the toolbar's actions is ignored, except 31.
  if (index >= 0 && index < actions.size()) actions[index]->setVisible(on);
  else if (index == 31) pageLine_->setVisible(on);  // the page number box
}

void ViewerControl::SetSmoothScrolling(bool on) { view_->SetSmoothScrolling(on); }
void ViewerControl::SetToolbarVisible(bool on) { toolbar_->setVisible(on); }
void ViewerControl::SetStatusBarVisible(bool on) { pageLine_->setVisible(on); }

void ViewerControl::ShowSearchWindow() {
  if (!searchWindow_) {
    // Made on first use. The destroyed connection clears the pointer when the window goes away on
    // its own.
    searchWindow_ = new SearchWindow(window(), view_, language_);
    connect(searchWindow_, &QObject::destroyed, this, [this] { searchWindow_ = nullptr; });
    searchWindow_->SetDocument(document_);
  }
  searchWindow_->ShowAndActivate();
}
void ViewerControl::SetWheelZoom(bool on) { view_->SetWheelZoom(on); }

void ViewerControl::SetAntiAliasing(bool on) {
  // The level is 8 or 0. Cached tiles were drawn at the old level, so they are dropped and drawn
  // again.
  SetAntiAliasLevel(on ? 8 : 0);
  view_->Renderer().ClearCache();
  view_->viewport()->update();
}

void ViewerControl::SetBackgroundColor(int colorRef) {
  backgroundColor = colorRef;
  // A COLORREF is 0x00BBGGRR.
  view_->SetBackground(QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF));
}

}  // namespace viewer
