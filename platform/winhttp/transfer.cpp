/*
 * Runs one HTTP exchange with libcurl and stores the reply. Perform builds an easy handle from a
 * Request, drives it through a multi handle in 50 ms steps on the calling thread, and enforces the
 * phase time limits itself. Three callbacks share one Exchange record: OnBody stores or forwards
 * body bytes within the size limit, OnHeader keeps only the final reply's header block, and
 * OnProgress tracks uploading; all three refresh the last-activity time the silence limits measure
 * from. Classify maps libcurl's result onto an Outcome. The other helpers build paths and URLs,
 * pick a proxy address, read the status code and copy the stored body out.
 */
#include "platform/winhttp/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace httptransfer {
namespace {

// libcurl's global set-up runs exactly once per process, even when several threads call Perform
// together.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one running exchange, shared with libcurl's callbacks.
struct Exchange {
  Reply* reply = nullptr;
  // Checked by OnBody against received, which counts bytes both stored and handed to writer.
  size_t maxBody = 0;
  bool tooLarge = false;
  bool headerComplete = false;  // the empty line after the current block arrived
  // Refreshed by body bytes, header lines and upload steps; the send and receive silence limits
  // measure from it.
  std::chrono::steady_clock::time_point lastActivity;
  curl_off_t uploaded = 0;
  const std::function<bool(const char*, size_t)>* writer = nullptr;
  uint64_t received = 0;
};

// A piece that would pass the limit fails before any of it is kept: with maxBody 100 and 90
// received, a piece of 20 ends the exchange as TooLarge. A writer answering false also returns 0,
// ending the exchange with a write error without setting tooLarge.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Exchange& x = *static_cast<Exchange*>(user);
  size_t n = size * count;
  if (x.received + n > x.maxBody) {
    x.tooLarge = true;
    return 0;  // ends the exchange with a write error
  }
  if (x.writer) {
    if (!(*x.writer)(data, n)) return 0;
  } else {
    x.reply->body.append(data, n);
  }
  x.received += n;
  x.lastActivity = std::chrono::steady_clock::now();
  return n;
}

// libcurl reports the header lines of every hop (and of interim 1xx
// replies) and, after a chunked body, its trailers. A new status line starts
// the block over so the last one stays; lines after a block's closing empty
// line are trailers and are dropped (a trailer is no header of the reply).
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Exchange& x = *static_cast<Exchange*>(user);
  size_t n = size * count;
  x.lastActivity = std::chrono::steady_clock::now();
  std::string line(data, n);
  std::string& block = x.reply->headerBlock;
  if (line.rfind("HTTP/", 0) == 0) {
    block.clear();
    x.headerComplete = false;
  } else if (x.headerComplete) {
    return n;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) x.headerComplete = true;
  // Checked before the line is added, counting its CR LF; the failure is reported as TooLarge.
  if (block.size() + line.size() + 2 > kMaxHeaderBytes) {
    x.tooLarge = true;
    return 0;
  }
  block += line + "\r\n";
  return n;
}

// Only upload progress counts here; downloaded bytes already refresh activity in OnBody.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  Exchange& x = *static_cast<Exchange*>(user);
  if (ulnow != x.uploaded) {
    x.uploaded = ulnow;
    x.lastActivity = std::chrono::steady_clock::now();
  }
  return 0;
}

std::mutex& AuthorityLock() {
  static std::mutex lock;
  return lock;
}

std::string& TestAuthority() {
  static std::string pem;
  return pem;
}

// Matches the name case-insensitively and only when a colon follows at once: "accept: x" matches
// Accept, "Accept-Language: x" does not.
bool HasHeader(const std::vector<std::string>& headers, const char* name) {
  size_t n = std::char_traits<char>::length(name);
  for (const std::string& h : headers)
    if (h.size() >= n + 1 && h[n] == ':' && curl_strnequal(h.c_str(), name, n)) return true;
  return false;
}

// Codes that name the failure win first; any other failure after a header block arrived is a cut
// reply, Truncated; a time-out with no connection time is ConnectTimeout; everything else is
// NoResponse.
Outcome Classify(CURLcode code, const Reply& reply, CURL* curl) {
  bool headersArrived = !reply.headerBlock.empty();
  switch (code) {
    case CURLE_OK:
      return Outcome::Complete;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:  // also a redirect to a scheme other than http and https
    case CURLE_TOO_MANY_REDIRECTS:
      return Outcome::BadRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Outcome::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return Outcome::CannotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return Outcome::SecureFailure;
    default:
      break;
  }
  if (headersArrived) return Outcome::Truncated;
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // A time-out before the connection stood is the sender's failure.
    double connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME, &connectTime);
    if (connectTime <= 0) return Outcome::ConnectTimeout;
  }
  return Outcome::NoResponse;
}

}  // namespace

Reply Perform(const Request& request) {
  using Clock = std::chrono::steady_clock;
  GlobalInit();
  Reply reply;
  CURL* curl = curl_easy_init();
  if (!curl) return reply;
  Exchange x;
  x.reply = &reply;
  x.maxBody = request.maxBodyBytes;
  if (request.bodyWriter) x.writer = &request.bodyWriter;

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // No signals from libcurl, as needed when exchanges run on several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // Never file:, ftp: or any other scheme, neither asked for nor redirected to.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // Keeps a proxy's CONNECT reply out of OnHeader, so it never stands as the reply's header block.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A declared length above the limit fails before any of the body is read.
  if (request.maxBodyBytes < (static_cast<size_t>(1) << 62))
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));

  if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.sendBody) {
    // The size goes in before the copy, so the body is copied by length and may carry zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    // A POST that is redirected goes on as GET, as browsers do; other verbs
    // are named explicitly.
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // Only the headers the caller gave travel: libcurl's own defaults are
  // switched off by naming them empty.
  curl_slist* list = nullptr;
  for (const std::string& h : request.headers) list = curl_slist_append(list, h.c_str());
  if (!HasHeader(request.headers, "Accept")) list = curl_slist_append(list, "Accept:");
  if (!HasHeader(request.headers, "Content-Type")) list = curl_slist_append(list, "Content-Type:");
  // Expect is always blanked, so a body goes out without waiting for a 100 Continue.
  list = curl_slist_append(list, "Expect:");
  if (!request.proxy.empty()) list = curl_slist_append(list, "Proxy-Connection:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

  if (request.followRedirects) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  }
  if (request.cookieEngine) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  if (request.verifyCertificates) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // CURL_BLOB_COPY copies the PEM while the lock is held, so a later change affects only later
    // exchanges.
    std::lock_guard<std::mutex> guard(AuthorityLock());
    if (!TestAuthority().empty()) {
      curl_blob blob{TestAuthority().data(), TestAuthority().size(), CURL_BLOB_COPY};
      curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
  } else {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy.c_str());
  if (!request.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.c_str());
  }
  if (!request.proxyUser.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
  }
  // libcurl's own connect limit is a backstop over both phases: 2000 to resolve and 3000 to
  // connect give 5000. With connect 3000, send 4000 and receive 5000 the whole exchange gets 12000
  // plus any resolve limit.
  long connectLimit = request.resolveTimeoutMs + request.connectTimeoutMs;
  if (connectLimit > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectLimit);
  bool allPhasesLimited = request.connectTimeoutMs > 0 && request.sendTimeoutMs > 0 && request.receiveTimeoutMs > 0;
  if (allPhasesLimited)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     request.resolveTimeoutMs + request.connectTimeoutMs + request.sendTimeoutMs +
                         request.receiveTimeoutMs);

  // The exchange runs here on the calling thread, polled in short steps so
  // that the silence limits of sending and receiving end it on time (a
  // low-speed average would fire seconds late, and never for a trickle).
  CURLM* multi = curl_multi_init();
  curl_multi_add_handle(multi, curl);
  const auto step = std::chrono::milliseconds(50);
  const auto start = Clock::now();
  // Resolving and connecting are timed apart: a name that resolves at once
  // leaves the connection its own limit, not the sum of both.
  bool resolved = request.resolveTimeoutMs <= 0;
  // The connect limit counts from the moment resolving finished: a name resolved at 100 ms leaves
  // a 3000 ms limit running until 3100 ms.
  auto connectFrom = start;
  bool connected = false;
  CURLcode code = CURLE_OK;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    bool done = false;
    // All waiting messages are drained; only a DONE message carries the result.
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg == CURLMSG_DONE) {
        code = m->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    if (request.progress) {
      curl_off_t declared = -1;
      curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
      // A false answer aborts; Classify turns that into Truncated once headers arrived, otherwise
      // NoResponse.
      if (!request.progress(x.received, declared > 0 ? static_cast<uint64_t>(declared) : 0)) {
        code = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
    }
    if (!resolved) {
      curl_off_t lookupTime = 0;
      curl_easy_getinfo(curl, CURLINFO_NAMELOOKUP_TIME_T, &lookupTime);
      if (lookupTime > 0) {
        resolved = true;
        connectFrom = Clock::now();
      } else if (Clock::now() - start > std::chrono::milliseconds(request.resolveTimeoutMs)) {
        code = CURLE_OPERATION_TIMEDOUT;
        break;
      }
    }
    if (!connected) {
      curl_off_t connectTime = 0;
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
      if (connectTime > 0) {
        curl_off_t tlsTime = 0;
        curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &tlsTime);
        // For https without a proxy the connection counts only once the TLS handshake finished;
        // activity is measured from then on.
        bool tls = request.url.rfind("https:", 0) == 0 && request.proxy.empty();
        if (!tls || tlsTime > 0) {
          connected = true;
          x.lastActivity = Clock::now();
        }
      }
    }
    // Connecting includes the TLS handshake.
    if (resolved && !connected && request.connectTimeoutMs > 0 &&
        Clock::now() - connectFrom > std::chrono::milliseconds(request.connectTimeoutMs)) {
      code = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    if (connected) {
      // While body bytes remain unsent the send limit applies, afterwards the receive limit.
      bool sending = request.sendBody && x.uploaded < static_cast<curl_off_t>(request.body.size());
      long limit = sending ? request.sendTimeoutMs : request.receiveTimeoutMs;
      if (limit > 0 && Clock::now() - x.lastActivity > std::chrono::milliseconds(limit)) {
        code = CURLE_OPERATION_TIMEDOUT;
        break;
      }
    }
    // Waits for socket activity at most 50 ms, so the limits are checked at least that often.
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(step.count()), nullptr);
  }
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);

  // A TooLarge reply drops the body and frees its memory.
  if (x.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    reply.outcome = Outcome::TooLarge;
    reply.body.clear();
    reply.body.shrink_to_fit();
  } else {
    // Classify runs before the easy handle is freed, as it reads the connect time from it; the
    // header list is freed only after the handle is detached from the multi handle.
    reply.outcome = Classify(code, reply, curl);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

void TrustCertificateAuthorityForTesting(const std::string& pem) {
  std::lock_guard<std::mutex> guard(AuthorityLock());
  TestAuthority() = pem;
}

std::string EscapeUrlBytes(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Blanks and controls (0x20 and below), DEL and every byte above it become %XX in capitals:
    // byte 0xB0 gives "%B0"; "%" itself is kept.
    if (c <= 0x20 || c >= 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string StatusCode(const Reply& reply) {
  const std::string& block = reply.headerBlock;
  // "HTTP/1.1 404 Not Found" gives "404"; an empty block gives an empty status line and so "".
  std::string statusLine = block.substr(0, block.find("\r\n"));
  size_t sp = statusLine.find(' ');
  return sp == std::string::npos ? "" : statusLine.substr(sp + 1, 3);
}

std::string RequestPath(const char* object) {
  // Null or empty gives "/"; "a b" becomes "/a%20b".
  std::string path = object && *object ? object : "/";
  if (path[0] != '/') path = "/" + path;
  return EscapeUrlBytes(path);
}

std::string RequestUrl(bool secure, const std::string& host, uint16_t port, const std::string& path) {
  if (!port) port = secure ? 443 : 80;
  return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
}

std::string ProxyAddress(std::string list) {
  // Keeps what follows the first '=', then cuts at the first ';' or blank:
  // "http=proxy:8080;https=other:443" gives "proxy:8080".
  size_t eq = list.find('=');
  if (eq != std::string::npos) list = list.substr(eq + 1);
  size_t end = list.find_first_of("; ");
  if (end != std::string::npos) list = list.substr(0, end);
  return list;
}

bool ReadBody(const Reply& reply, size_t& offset, void* buffer, size_t size, size_t& copied) {
  // A 10-byte body read from offset 8 with size 5 copies 2 and leaves offset at 10; the next call
  // copies nothing and returns true for a whole body, false for one cut short.
  size_t n = std::min<size_t>(size, reply.body.size() - offset);
  copied = 0;
  if (n == 0 && size && BodyCutShort(reply)) return false;
  if (n) std::memcpy(buffer, reply.body.data() + offset, n);
  offset += n;
  copied = n;
  return true;
}

}  // namespace httptransfer
