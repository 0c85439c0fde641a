#include "platform/winhttp/transfer.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace httptransfer {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Reply*>(user)->body.append(data, size * count);
  return size * count;
}

// libcurl reports the header lines of every hop (and of interim 1xx
// replies); a new status line starts the block over so the last one stays.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  std::string line(data, size * count);
  std::string& block = static_cast<Reply*>(user)->headerBlock;
  if (line.rfind("HTTP/", 0) == 0) block.clear();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  block += line + "\r\n";
  return size * count;
}

bool HasHeader(const std::vector<std::string>& headers, const char* name) {
  size_t n = std::char_traits<char>::length(name);
  for (const std::string& h : headers)
    if (h.size() >= n + 1 && h[n] == ':' && curl_strnequal(h.c_str(), name, n)) return true;
  return false;
}

Outcome Classify(CURLcode code, const Reply& reply, CURL* curl) {
  bool headersArrived = !reply.headerBlock.empty();
  switch (code) {
    case CURLE_OK:
      return Outcome::Complete;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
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
  GlobalInit();
  Reply reply;
  CURL* curl = curl_easy_init();
  if (!curl) return reply;

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.sendBody) {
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
  list = curl_slist_append(list, "Expect:");
  if (!request.proxy.empty()) list = curl_slist_append(list, "Proxy-Connection:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

  if (request.followRedirects) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  }
  if (request.cookieEngine) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  if (!request.verifyCertificates) {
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
  if (request.connectTimeoutMs > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  if (request.receiveTimeoutMs > 0) {
    // No byte for the whole receive time ends the wait.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (request.receiveTimeoutMs + 999) / 1000);
  }

  CURLcode code = curl_easy_perform(curl);
  reply.outcome = Classify(code, reply, curl);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}

std::string EscapeUrlBytes(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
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

}  // namespace httptransfer
