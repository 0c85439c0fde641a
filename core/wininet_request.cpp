/*
 * Sends one HTTP request through WinINet and returns its body, beside URL helpers and a charset
 * converter. WinInetRequest opens session, connection and request handles in turn, sets flags and
 * options, then builds and sends the header block. It reads the body in chunks and copies the raw
 * reply headers before closing the handles in reverse; Set-Cookie values are gathered from those
 * saved headers afterwards. SplitUrl gives InternetConnectA its host, and UrlPort and
 * UrlObjectPath both build on it. ConvertCharset passes bytes through an "Adodb.Stream" object
 * between its own COM initialisation and release.
 */
#include "core/wininet_request.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/ui_helpers.h"
#include "platform/com/com_runtime.h"
#include "platform/wininet/wininet.h"

using namespace httptext;

namespace {

// Only the bytes 'A' to 'Z' change and all others pass through; used for the scheme tests and the
// host.
GbkText LowerAscii(GbkText text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

const char* const kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
const DWORD kReadSize = 1024;
const DWORD kHeaderBufferSize = 5000;

}  // namespace

ByteSet WinInetRequest(const GbkText& url, int methodIndex, const GbkText& bodyText,
                       const std::optional<GbkText>& requestCookies, GbkText* replyCookies, GbkText* extraHeaders,
                       GbkText* replyHeaders, bool noRedirect, ByteSet* bodyBytes, const GbkText& proxyAddress,
                       bool mergeCookies, bool addDefaultHeaders, bool normalizeHeaders, int timeoutSeconds,
                       size_t maxReplyBytes, bool checkCertificates) {
  GbkText headers = extraHeaders ? *extraHeaders : GbkText();
  if (normalizeHeaders) headers = NormalizeHeaderBlock(headers);
  if (extraHeaders) *extraHeaders = headers;

  if (methodIndex < 0 || methodIndex > 7) methodIndex = 0;
  GbkText verb = HttpMethodName(methodIndex);
  bool secure = LowerAscii(url.substr(0, 8)) == "https://";

  GbkText agent = kAgent;
  // A User-Agent line in the caller's headers replaces kAgent; the appended "\r\n" gives the last
  // line an end marker, and the fallback takes the text after the block's first colon.
  if (ContainsText(headers, "User-Agent:", true)) {
    agent = TrimText(TextBetweenMarkers(headers + "\r\n", "User-Agent:", "\r\n"));
    if (agent.empty()) agent = ValueAfterColon(headers);
  }

  // The "http=" prefix limits the proxy to http requests in WinINet's proxy list syntax; for https
  // the address is passed as it is.
  HINTERNET session = proxyAddress.empty()
                          ? InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, "", "", 0)
                          : InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PROXY,
                                          (secure ? proxyAddress : "http=" + proxyAddress).c_str(), "", 0);
  if (!session) return ByteSet();
  HINTERNET connection = InternetConnectA(session, SplitUrl(url).c_str(), static_cast<INTERNET_PORT>(UrlPort(url)),
                                          "", "", INTERNET_SERVICE_HTTP, 0, 0);
  if (!connection) {
    InternetCloseHandle(session);
    return ByteSet();
  }
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE;
  // Cookies passed by the caller, even empty ones, stop WinINet from adding its own.
  if (requestCookies) flags |= INTERNET_FLAG_NO_COOKIES;
  if (noRedirect) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  flags |= secure ? INTERNET_FLAG_SECURE : INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  HINTERNET request = HttpOpenRequestA(connection, verb.c_str(), UrlObjectPath(url).c_str(), "HTTP/1.1", "",
                                       nullptr, flags, 0);
  if (!request) {
    InternetCloseHandle(connection);
    InternetCloseHandle(session);
    return ByteSet();
  }
  // The certificate flags stay off unless the caller explicitly asks: a
  // reply is only as trustworthy as the server that is proven to send it.
  DWORD security = 0x1F380;
  if (checkCertificates)
    security &= ~static_cast<DWORD>(SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_WRONG_USAGE |
                                    SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID);
  InternetSetOptionA(request, INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof security);
  if (timeoutSeconds >= 1) {
    // Seconds become milliseconds capped at 0x7FFFFFFF: 3 gives 3000, 3000000 gives 2147483647;
    // the 64-bit product cannot overflow.
    DWORD ms = static_cast<DWORD>(std::min<int64_t>(static_cast<int64_t>(timeoutSeconds) * 1000, 0x7FFFFFFF));
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
      InternetSetOptionA(request, option, &ms, sizeof ms);
  }
  DWORD bodyLimit = static_cast<DWORD>(std::min<size_t>(maxReplyBytes, 0xFFFFFFFFu));
  InternetSetOptionA(request, INTERNET_OPTION_MAX_REPLY_BODY_SIZE, &bodyLimit, sizeof bodyLimit);

  if (addDefaultHeaders) {
    // An empty block starts with the Accept line so it does not begin with "\r\n"; each later
    // default is appended only when its name is absent.
    if (headers.empty()) headers = "Accept: */*";
    if (!ContainsText(headers, "Accept:", true)) headers += "\r\nAccept: */*";
    if (!ContainsText(headers, "Referer:", true)) headers += "\r\nReferer: " + url;
    if (!ContainsText(headers, "Accept-Language:", true)) headers += "\r\nAccept-Language: zh-cn";
    if (methodIndex == 1 && !ContainsText(headers, "Content-Type:", true))
      headers += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  if (requestCookies && !requestCookies->empty()) {
    // Text already holding "Cookie:" is appended as whole header lines; a bare "a=1; b=2" gets the
    // name put in front.
    if (requestCookies->find("Cookie:") != GbkText::npos) headers += "\r\n" + *requestCookies;
    else headers += "\r\nCookie: " + *requestCookies;
  }
  if (extraHeaders) *extraHeaders = headers;

  if (methodIndex == 0) {
    // The send's result is not checked; what the read loop gets is what is returned.
    HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0);
  } else {
    // Non-empty bodyBytes win over bodyText; otherwise bodyText is sent and also copied into an
    // empty *bodyBytes.
    ByteSet body = bodyBytes && !bodyBytes->empty() ? *bodyBytes : bodyText;
    if (bodyBytes && bodyBytes->empty()) *bodyBytes = bodyText;
    HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()), body.empty() ? nullptr : body.data(),
                     static_cast<DWORD>(body.size()));
  }

  // A body cut short (closed, timed out, over its limit) is no reply.
  ByteSet received;
  char buffer[kReadSize];
  for (;;) {
    DWORD read = 0;
    // Reads up to kReadSize bytes per call; a call returning zero bytes ends the body.
    if (!InternetReadFile(request, buffer, kReadSize, &read)) {
      received.clear();
      break;
    }
    if (read == 0) break;
    received.append(buffer, read);
  }

  // The buffer starts as blanks: a failed query leaves them there.
  GbkText rawHeaders(kHeaderBufferSize, ' ');
  DWORD length = kHeaderBufferSize;
  HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, rawHeaders.data(), &length, nullptr);
  // A successful query ends the headers with a NUL and leaves blanks after it, which this cut
  // drops; without a NUL the whole buffer stays.
  rawHeaders = rawHeaders.substr(0, rawHeaders.find('\0'));
  if (replyHeaders) *replyHeaders = rawHeaders;

  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);

  GbkText cookies;
  for (const GbkText& line : SplitText(rawHeaders, "\r\n")) {
    if (TextBeforeMarker(line, ": ") != "Set-Cookie") continue;
    // The value stops at the first ";": "Set-Cookie: a=1; Path=/" gives "a=1", and two such lines
    // join as "a=1; b=2" once the trailing "; " is removed.
    GbkText value = ContainsText(line, ";") ? TrimText(TextBetweenMarkers(line, "Set-Cookie:", ";"))
                                            : TrimText(ReplaceText(line, "Set-Cookie:", "", true));
    cookies += value + "; ";
  }
  if (cookies.size() >= 2) cookies.resize(cookies.size() - 2);
  // Merging needs requestCookies to be present; an empty one still takes part.
  if (mergeCookies && requestCookies) cookies = MergeCookies(*requestCookies, cookies);
  if (replyCookies) *replyCookies = cookies;
  return received;
}

GbkText SplitUrl(const GbkText& url, bool keepPort) {
  GbkText u = LowerAscii(url);
  if (u.empty() || u.back() != '/') u += "/";
  GbkText host;
  if (u.rfind("https://", 0) == 0) {
    host = TextBetweenMarkers(u, "https://", "/");
  } else {
    if (u.find("http://") == GbkText::npos) u = "http://" + u;
    host = TextBetweenMarkers(u, "http://", "/");
  }
  if (!keepPort && host.find(':') != GbkText::npos) host = host.substr(0, host.find(':'));
  return host;
}

int UrlPort(const GbkText& url) {
  GbkText host = SplitUrl(url, true);
  size_t colon = host.rfind(':');
  if (colon == GbkText::npos) return LowerAscii(url.substr(0, 5)) == "https" ? 443 : 80;
  // Leading digits count, as a numeric conversion of the text takes them.
  return std::atoi(host.c_str() + colon + 1);
}

GbkText UrlObjectPath(const GbkText& url) {
  int hostAt = FindText(url, SplitUrl(url), 1, true);
  int slash = hostAt ? FindText(url, "/", hostAt, true) : 0;
  return slash ? url.substr(static_cast<size_t>(slash - 1)) : GbkText("/");
}

GbkText ValueAfterColon(const GbkText& text) {
  size_t colon = text.find(':');
  return colon == GbkText::npos ? GbkText() : TrimText(text.substr(colon + 1));
}

ByteSet DecodeUtf8Reply(const ByteSet& bytes, const GbkText& fromCharset, const GbkText& toCharset,
                        std::optional<int> start) {
  GbkText from = fromCharset.empty() ? "UTF-8" : fromCharset;
  GbkText to = toCharset.empty() ? "GBK" : toCharset;
  // ConvertCharset calls CoInitialize and CoUninitialize itself as well; this outer pair keeps COM
  // initialised around it.
  InitCom();
  ByteSet result = ConvertCharset(bytes, from, to, start);
  UninitCom();
  return result;
}

ByteSet ConvertCharset(const ByteSet& bytes, const GbkText& fromCharset, const GbkText& toCharset,
                       std::optional<int> start) {
  CoInitialize(nullptr);
  ByteSet result;
  if (com::ObjectRef stream = com::CreateObject("Adodb.Stream")) {
    com::PutProperty(stream, "Type", com::Variant::FromInt(1));
    com::CallMethod(stream, "Open");
    com::CallMethod(stream, "Write", {com::Variant::FromBytes(bytes)});
    // Position returns to 0 before each Type change, as the stream requires; Type 1 wrote the
    // bytes raw, Type 2 reads them as text.
    com::PutProperty(stream, "Position", com::Variant::FromInt(0));
    com::PutProperty(stream, "Type", com::Variant::FromInt(2));
    com::PutProperty(stream, "Charset", com::Variant::FromGbk(fromCharset));
    com::Variant text = com::CallMethod(stream, "ReadText");
    com::CallMethod(stream, "Close");
    // Closing and reopening empties the stream, so only the re-encoded text is in it.
    com::CallMethod(stream, "Open");
    com::PutProperty(stream, "Charset", com::Variant::FromGbk(toCharset));
    com::CallMethod(stream, "WriteText", {text});
    com::PutProperty(stream, "Position", com::Variant::FromInt(0));
    com::PutProperty(stream, "Type", com::Variant::FromInt(1));
    // start skips bytes of the encoded result, such as the three-byte mark the stream writes for
    // UTF-8.
    if (start) com::PutProperty(stream, "Position", com::Variant::FromInt(*start));
    com::Variant read = com::CallMethod(stream, "Read");
    if (read.type == com::Variant::Type::Bytes) result = read.bytes;
  }
  CoUninitialize();
  return result;
}
