/*
 * Provides GBK text helpers that search character by character with 1-based positions, and an HTTP
 * client built on them. HttpRequest opens a WinHTTP session, connection and request in that order,
 * sets options on them, then adds a header block of defaults and cookies. It sends the body, reads
 * the reply, and pulls the status, cookies and location out of the raw headers. Finally it decodes
 * the body by the charset the page declares, through a COM stream component. The one piece of
 * shared state is g_markerShortening: UseShortenedMarkerSearch sets it, and TextAfterMarker and
 * TextBeforeMarker read it on every call.
 */
#include "core/http_request.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/regex_matcher.h"
#include "core/ui_helpers.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/codepage.h"
#include "platform/win32/messages.h"
#include "platform/winhttp/winhttp.h"

namespace httptext {
namespace {

size_t CharLength(const GbkText& text, size_t i) { return win32::GbkCharLength(text, i); }

// Only ASCII A to Z are folded; every other byte, including lead and trail bytes of double-byte
// characters, passes through unchanged.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares character by character so that case folding never touches the
// second byte of a double-byte character.
bool MatchAt(const GbkText& text, size_t i, const GbkText& marker, bool ignoreCase) {
  // This bound is checked before any indexing, so text[i + j] never reads past the end: text
  // "abc", i 2, marker "cd" gives 2 + 2 > 3 and returns false at once.
  if (i + marker.size() > text.size()) return false;
  if (!ignoreCase) return text.compare(i, marker.size(), marker) == 0;
  size_t j = 0;
  while (j < marker.size()) {
    // The step follows the marker's characters, so a double-byte marker character is compared as
    // whole bytes and never folded.
    size_t n = CharLength(marker, j);
    if (n == 1) {
      if (Fold(text[i + j]) != Fold(marker[j])) return false;
    } else if (text.compare(i + j, n, marker, j, n) != 0) {
      return false;
    }
    j += n;
  }
  return true;
}

// 0-based index of the first occurrence at a character start at or after
// from, or npos.
size_t FindForward(const GbkText& text, const GbkText& marker, size_t from, bool ignoreCase) {
  if (marker.empty()) return GbkText::npos;
  // The walk starts at 0 rather than at from so that i only ever lands on character starts. A from
  // inside a double-byte character resolves to the next start: with bytes "A", a two-byte
  // character at 1 and 2, and "B" at 3, from 2 yields candidate 3.
  for (size_t i = 0; i < text.size(); i += CharLength(text, i))
    if (i >= from && MatchAt(text, i, marker, ignoreCase)) return i;
  return GbkText::npos;
}

// 0-based index of the last occurrence lying wholly within the first limit
// bytes, or npos.
size_t FindLastWithin(const GbkText& text, const GbkText& marker, size_t limit, bool ignoreCase) {
  if (marker.empty()) return GbkText::npos;
  size_t found = GbkText::npos;
  // Keeps the last match that ends within limit. For text "abab", marker "ab" and limit 3, i 0
  // matches; at i 2 the condition 2 + 2 <= 3 fails and the loop stops, so the result is 0.
  for (size_t i = 0; i + marker.size() <= limit && i < text.size(); i += CharLength(text, i))
    if (MatchAt(text, i, marker, ignoreCase)) found = i;
  return found;
}

}  // namespace

int FindText(const GbkText& text, const GbkText& marker, int start, bool ignoreCase) {
  // A start of 1 or less searches the whole text. Adding 1 to the index makes 0 mean not found:
  // FindText("xay", "a") finds index 1 and returns 2.
  size_t at = FindForward(text, marker, start > 1 ? static_cast<size_t>(start - 1) : 0, ignoreCase);
  return at == GbkText::npos ? 0 : static_cast<int>(at + 1);
}

bool ContainsText(const GbkText& text, const GbkText& marker, bool ignoreCase) {
  return FindForward(text, marker, 0, ignoreCase) != GbkText::npos;
}

GbkText TrimText(const GbkText& text) {
  std::vector<size_t> starts;
  // Character starts are recorded so that trimming from the end can step back over whole
  // characters instead of single bytes.
  for (size_t i = 0; i < text.size(); i += CharLength(text, i)) starts.push_back(i);
  auto blankAt = [&](size_t i) {
    // A blank is either a single space or the double-byte blank; a trail byte is never tested on
    // its own.
    return text[i] == ' ' || (CharLength(text, i) == 2 && text.compare(i, 2, "\xA1\xA1") == 0);
  };
  size_t first = 0;
  while (first < starts.size() && blankAt(starts[first])) ++first;
  size_t last = starts.size();
  while (last > first && blankAt(starts[last - 1])) --last;
  // An empty text, or one made only of blanks, comes back as "".
  if (first == last) return "";
  size_t begin = starts[first];
  // When last equals starts.size(), no trailing blank was removed and the piece runs to the end of
  // the text.
  size_t end = last == starts.size() ? text.size() : starts[last];
  return text.substr(begin, end - begin);
}

TextArray SplitText(const GbkText& text, const GbkText& separator) {
  TextArray pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) return {text};
  size_t from = 0;
  while (from < text.size()) {
    // The search is case-sensitive. A trailing separator ends the loop with from equal to size, so
    // no empty last piece appears: "a,b," gives "a" and "b". A leading separator still gives an
    // empty first piece: ",a" gives "" and "a".
    size_t at = FindForward(text, separator, from, false);
    if (at == GbkText::npos) {
      pieces.push_back(text.substr(from));
      return pieces;
    }
    pieces.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  return pieces;
}

GbkText JoinTexts(const TextArray& items, const GbkText& separator) {
  GbkText out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

GbkText ReplaceText(const GbkText& text, const GbkText& find, const GbkText& replacement, bool ignoreCase) {
  // Replacement is left to right and non-overlapping, and the search resumes after each replaced
  // occurrence, so replacement text is never rescanned: "aaa" with "aa" becomes replacement + "a".
  if (find.empty()) return text;
  GbkText out;
  size_t from = 0;
  for (;;) {
    size_t at = FindForward(text, find, from, ignoreCase);
    if (at == GbkText::npos) break;
    out.append(text, from, at - from);
    out += replacement;
    from = at + find.size();
  }
  out.append(text, from);
  return out;
}

}  // namespace httptext

using namespace httptext;

namespace {

// Windows code lets the UI breathe with this loop; here PeekMessageA runs
// the pending Qt events.
void ProcessPendingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The position in this table is the method index; the bound 0 to 7 in HttpMethodName matches these
// eight entries.
const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};

struct DefaultHeader {
  // The probe is looked for in the header block without case, and line is added only when it is
  // absent.
  const char* probe;
  const char* line;
};

// The Content-Type entry is skipped for every method index but 1, and its probe has no trailing
// space, unlike the others.
const DefaultHeader kDefaultHeaders[] = {
    {"User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*"},
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312"},
    {"Accept-Language: ", "Accept-Language: zh-cn"},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded"},
    {"Cache-Control: ", "Cache-Control: no-cache"},
};

// The three WinHTTP handles of one call, closed request first.
struct Handles {
  // A zero handle means that stage was never opened, and the destructor skips it.
  HINTERNET session = 0, connection = 0, request = 0;
  // Runs on every return path of HttpRequest, including each fail, so only the handles actually
  // opened get closed.
  ~Handles() {
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
  }
};

// Reinterprets the bytes as UTF-16 units. The APIs that read to a zero unit rely on the terminator
// GbkToUtf16Bytes adds by default, and the pointer is valid only while units lives.
const WCHAR* Wide(const ByteSet& units) { return reinterpret_cast<const WCHAR*>(units.c_str()); }

// The charset a page declares in a meta tag within its first 1024 bytes.
GbkText DeclaredCharset(RegexMatcher& matcher, const GbkText& replyText) {
  // Returns "" when no meta tag with a charset appears in the first 1024 bytes.
  if (!matcher.Execute("<meta.+?charset=[^\\w]?([-\\w]+)", replyText.substr(0, 1024))) return "";
  return matcher.SubMatchText(1, 1);
}

// Reads the body as text of the charset through the stream component. The
// text stays as it was when the component cannot be made or does not know
// the charset: a garbled reading is worse than the bytes as they came.
GbkText DecodeBody(const ByteSet& body, const GbkText& charset, const GbkText& replyText) {
  com::ObjectRef stream = com::CreateObject("Adodb.Stream");
  if (!stream) return replyText;
  com::Variant bytes = com::Variant::FromBytes(body);
  com::PutProperty(stream, "Type", com::Variant::FromInt(1));
  com::PutProperty(stream, "Mode", com::Variant::FromInt(3));
  com::CallMethod(stream, "Open");
  com::CallMethod(stream, "Write", {bytes});
  com::PutProperty(stream, "Position", com::Variant::FromInt(0));
  com::PutProperty(stream, "Type", com::Variant::FromInt(2));
  // A refused Charset is taken as an unknown charset, and the undecoded text is kept.
  if (!com::PutProperty(stream, "Charset", com::Variant::FromGbk(charset))) return replyText;
  com::Variant read = com::CallMethod(stream, "ReadText");
  com::CallMethod(stream, "Close");
  if (read.type != com::Variant::Type::Text) return replyText;
  return read.ToGbk();
}

GbkText DecodeWith(RegexMatcher& matcher, const ByteSet& body) {
  // The text ends at the first zero byte; with none, npos keeps the whole body.
  GbkText replyText = body.substr(0, body.find('\0'));
  // COM is initialised and uninitialised as a pair around the decode on the calling thread, once
  // per call.
  CoInitialize(nullptr);
  GbkText charset = DeclaredCharset(matcher, replyText);
  // The comparison is exact: "GBK" in capitals is not equal to "gbk", so such a page still goes
  // through DecodeBody.
  if (!charset.empty() && charset != "gbk" && charset != "gb2312") replyText = DecodeBody(body, charset, replyText);
  ProcessPendingMessages();
  CoUninitialize();
  return replyText;
}

}  // namespace

GbkText HttpMethodName(int methodIndex) {
  return methodIndex >= 0 && methodIndex <= 7 ? kMethods[methodIndex] : "GET";
}

GbkText HttpRequest(const GbkText& url, int methodIndex, const GbkText& bodyText, const GbkText& requestCookies,
                    GbkText* replyCookies, const GbkText& extraHeaders, GbkText* replyHeaders, bool noRedirect,
                    const GbkText& userName, const GbkText& password, const GbkText& proxyAddress,
                    const GbkText& proxyUser, const GbkText& proxyPassword, int timeoutSeconds,
                    GbkText* redirectLocation, GbkText* statusText, ByteSet* replyBytes, bool mergeCookies,
                    bool addDefaultHeaders, const ByteSet& bodyBytes, bool normalizeHeaders,
                    size_t maxReplyBytes, bool checkCertificates) {
  // The matcher outlives the handles: they close first, then it releases
  // the COM count taken here.
  RegexMatcher matcher;
  InitComBeforeRegex();
  Handles h;
  // Writes the reason only when statusText was given, and returns "" so that every failure path
  // has the same shape.
  auto fail = [&](const char* text) {
    if (statusText) *statusText = text;
    return GbkText();
  };

  if (!WinHttpCheckPlatform()) return fail("700 当前系统不支持WinHttp服务!");

  ByteSet wideUrl = GbkToUtf16Bytes(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  DWORD urlChars = wideUrl.size() >= 2 ? static_cast<DWORD>(wideUrl.size() / 2 - 1) : 0;
  // Lengths of -1 make WinHttpCrackUrl return pointers into wideUrl instead of copies, so wideUrl
  // must stay alive while parts is read.
  if (wideUrl.empty() || !WinHttpCrackUrl(Wide(wideUrl), urlChars, 0, &parts)) return fail("701 解析URL地址失败!");

  auto unitsOf = [](const WCHAR* p, DWORD n) {
    // The crack lengths count characters, hence n * 2 bytes. A null pointer or a zero length gives
    // an empty set.
    return p && n ? ByteSet(reinterpret_cast<const char*>(p), n * 2) : ByteSet();
  };
  GbkText host = Utf16BytesToGbk(unitsOf(parts.lpszHostName, parts.dwHostNameLength));
  INTERNET_PORT port = parts.nPort;
  bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  GbkText objectPath = Utf16BytesToGbk(unitsOf(parts.lpszUrlPath, parts.dwUrlPathLength));
  // An empty path becomes "/". The query part (extra info) is appended only when a path was
  // present.
  if (objectPath.empty()) objectPath = "/";
  else objectPath += Utf16BytesToGbk(unitsOf(parts.lpszExtraInfo, parts.dwExtraInfoLength));

  DWORD accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
  GbkText proxyName;
  if (!proxyAddress.empty()) {
    accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    // For plain HTTP the proxy is named with an "http=" prefix, so it serves that scheme; HTTPS
    // passes the bare address.
    proxyName = secure ? proxyAddress : "http=" + proxyAddress;
  }
  ByteSet wideProxy = GbkToUtf16Bytes(proxyName);
  h.session = WinHttpOpen(nullptr, accessType, proxyName.empty() ? nullptr : Wide(wideProxy), nullptr, 0);
  if (!h.session) return fail("702 创建WinHttp会话失败!");

  // Seconds beyond what 32 bits of milliseconds hold wrap around, and the
  // negative result is refused, as the system does.
  int32_t t = timeoutSeconds >= 1
                  ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(timeoutSeconds) * 1000))
                  : 30000;
  // The same value applies to resolve, connect, send and receive: timeoutSeconds 5 gives 5000 ms
  // each, and 0 gives 30000.
  if (!WinHttpSetTimeouts(h.session, t, t, t, t)) return fail("705 设置超时时间失败!");

  ByteSet wideHost = GbkToUtf16Bytes(host);
  // An empty host is passed as null rather than as an empty wide string.
  h.connection = WinHttpConnect(h.session, wideHost.empty() ? nullptr : Wide(wideHost), port, 0);
  if (!h.connection) return fail("703 创建WinHttp连接失败!");

  ByteSet wideVerb = GbkToUtf16Bytes(HttpMethodName(methodIndex));
  ByteSet wideObject = GbkToUtf16Bytes(objectPath);
  h.request = WinHttpOpenRequest(h.connection, Wide(wideVerb), Wide(wideObject), nullptr, nullptr, nullptr,
                                 secure ? WINHTTP_FLAG_SECURE : 0);
  if (!h.request) return fail("704 创建WinHttp请求失败!");

  // Basic credentials are set only when both the name and the password are non-empty; the proxy
  // pair below follows the same rule.
  if (!userName.empty() && !password.empty()) {
    ByteSet u = GbkToUtf16Bytes(userName), p = GbkToUtf16Bytes(password);
    if (!WinHttpSetCredentials(h.request, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC, Wide(u), Wide(p),
                               nullptr))
      return fail("707 设置代理凭证失败!");
  }
  if (!proxyUser.empty() && !proxyPassword.empty()) {
    ByteSet u = GbkToUtf16Bytes(proxyUser), p = GbkToUtf16Bytes(proxyPassword);
    if (!WinHttpSetCredentials(h.request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, Wide(u), Wide(p),
                               nullptr))
      return fail("707 设置代理凭证失败!");
  }

  // Replies are only as trustworthy as the server: certificates are checked
  // unless the caller explicitly asks otherwise.
  if (!checkCertificates) {
    DWORD securityFlags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
                          SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
    if (!WinHttpSetOption(h.request, WINHTTP_OPTION_SECURITY_FLAGS, &securityFlags, sizeof securityFlags))
      return fail("忽略错误/证书错误  失败！");
  }
  // Clamps to 32 bits for the option; the default of 8 << 20 passes through as 8388608 bytes.
  DWORD bodyLimit = static_cast<DWORD>(std::min<size_t>(maxReplyBytes, 0xFFFFFFFFu));
  if (!WinHttpSetOption(h.request, WINHTTP_OPTION_MAX_REPLY_BODY_SIZE, &bodyLimit, sizeof bodyLimit))
    return fail("704 创建WinHttp请求失败!");

  DWORD feature = requestCookies.empty() ? WINHTTP_DISABLE_COOKIES : WINHTTP_ENABLE_SSL_REVOCATION;
  DWORD featureOption = requestCookies.empty() ? WINHTTP_OPTION_DISABLE_FEATURE : WINHTTP_OPTION_ENABLE_FEATURE;
  if (!WinHttpSetOption(h.request, featureOption, &feature, sizeof feature))
    return fail("708 禁止自动设置Cookies失败!");

  // With redirects off, the 3xx reply itself is returned, and its Location line reaches
  // redirectLocation below.
  if (noRedirect) {
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(h.request, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable))
      return fail("709 重定向设置失败!");
  }

  // Caller headers come first and end in CR LF, so each default line is added only when the caller
  // gave no header with that name.
  GbkText block = extraHeaders;
  if (!block.empty()) block += "\r\n";
  if (addDefaultHeaders) {
    for (const DefaultHeader& d : kDefaultHeaders) {
      if (GbkText(d.probe) == "Content-Type:" && methodIndex != 1) continue;
      if (!ContainsText(block, d.probe, true)) block += GbkText(d.line) + "\r\n";
    }
  }
  // Normalising drops lines without a colon and leaves no CR LF after the last line.
  if (normalizeHeaders) block = NormalizeHeaderBlock(block);
  if (block.find("Connection") != GbkText::npos && GetHeaderValue(block, "Connection") == "keep-alive")
    block = ReplaceText(block, "Connection: keep-alive\r\n", "");
  // Cookies are added only when the block has no Cookie header yet; a requestCookies text that
  // already contains "Cookie:" is appended as it stands.
  if (!ContainsText(block, "Cookie:", true) && !requestCookies.empty()) {
    if (ContainsText(requestCookies, "Cookie:", true)) block += "\r\n" + requestCookies + "\r\n";
    else block += "\r\nCookie: " + requestCookies + "\r\n";
  }
  ByteSet wideBlock = GbkToUtf16Bytes(block);
  // The terminator is left out of the character count passed to WinHttpAddRequestHeaders.
  DWORD blockChars = wideBlock.size() >= 2 ? static_cast<DWORD>(wideBlock.size() / 2 - 1) : 0;
  if (!WinHttpAddRequestHeaders(h.request, Wide(wideBlock), blockChars, WINHTTP_ADDREQ_FLAG_ADD))
    return fail("710 设置协议头失败!");

  // A non-empty bodyBytes takes precedence over bodyText.
  const ByteSet& body = bodyBytes.empty() ? bodyText : bodyBytes;
  DWORD bodyLength = static_cast<DWORD>(body.size());
  // The total length equals the optional length, so the whole body goes out in this one call.
  if (!WinHttpSendRequest(h.request, nullptr, 0, body.empty() ? nullptr : body.data(), bodyLength, bodyLength, 0))
    return fail("711 发送请求失败!");
  if (!WinHttpReceiveResponse(h.request, nullptr)) return fail("712 服务器未响应!");

  // A body cut short (closed, timed out, over its limit) is no reply: a
  // part of a document would be read as if it were the whole.
  ByteSet received;
  // Reads until WinHttpQueryDataAvailable reports 0 bytes, appending only the bytes each read
  // actually returned.
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(h.request, &available)) return fail("713 读取数据失败!");
    if (available < 1) break;
    ByteSet piece(available, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(h.request, piece.data(), available, &read)) return fail("713 读取数据失败!");
    received.append(piece, 0, read);
  }

  DWORD headerSize = 0;
  // The first call, with no buffer, only obtains the needed size in bytes; the second call fills a
  // buffer of that size.
  WinHttpQueryHeaders(h.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr, &headerSize, nullptr);
  ByteSet headerBuffer(headerSize, '\0');
  if (!WinHttpQueryHeaders(h.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr, headerBuffer.data(), &headerSize,
                           nullptr))
    return GbkText();

  GbkText headers = Utf16BytesToGbk(headerBuffer);
  if (replyHeaders) *replyHeaders = headers;
  if (statusText) {
    // The raw headers begin with the status line. Offset 9 skips "HTTP/1.1 ", so "HTTP/1.1 200 OK"
    // leaves "200 OK".
    size_t lineEnd = headers.find("\r\n", 9);
    *statusText = headers.size() > 9 ? headers.substr(9, lineEnd == GbkText::npos ? GbkText::npos : lineEnd - 9) : "";
  }

  // Collection starts from whatever *replyCookies already held when it was given.
  GbkText cookies = replyCookies ? *replyCookies : GbkText();
  for (const GbkText& line : SplitText(headers, "\r\n")) {
    // Only lines whose name before ": " is exactly "Set-Cookie" count, and the value stops at the
    // first ";". For "Set-Cookie: a=1; path=/" the text between the markers is " a=1", which trims
    // to "a=1".
    if (TextBeforeMarker(line, ": ") == "Set-Cookie") {
      GbkText value = ContainsText(line, ";") ? TrimText(TextBetweenMarkers(line, "Set-Cookie:", ";"))
                                              : TrimText(ReplaceText(line, "Set-Cookie:", "", true));
      cookies += value + "; ";
    }
    // The prefix match ignores case, and the rest of the line is the location; the last such line
    // wins.
    if (line.size() >= 10 && MatchAt(line, 0, "Location: ", true) && redirectLocation)
      *redirectLocation = line.substr(10);
    ProcessPendingMessages();
  }
  // Drops the trailing separator: "a=1; b=2; " becomes "a=1; b=2".
  if (cookies.size() >= 2 && cookies.compare(cookies.size() - 2, 2, "; ") == 0) cookies.resize(cookies.size() - 2);
  // Without merging, only the reply's cookies are returned, ahead of anything *replyCookies held.
  if (mergeCookies && !requestCookies.empty()) cookies = MergeCookies(requestCookies, cookies);
  if (replyCookies) *replyCookies = cookies;

  if (replyBytes) *replyBytes = received;
  // replyBytes receives the raw body before decoding, so callers see the bytes exactly as they
  // arrived.
  GbkText replyText = DecodeWith(matcher, received);

  ProcessPendingMessages();
  return replyText;
}

// The same decode path as HttpRequest, for a body obtained elsewhere.
GbkText DecodeReplyText(const ByteSet& body) {
  RegexMatcher matcher;
  InitComBeforeRegex();
  return DecodeWith(matcher, body);
}

ByteSet GbkToUtf16Bytes(const GbkText& text, bool withoutTerminator) {
  if (text.empty()) return ByteSet();
  // With a length of -1 the count includes the terminator: "ab" gives 3 units and 6 bytes, and
  // withoutTerminator cuts that to 4.
  int units = MultiByteToWideChar(936, 0, text.c_str(), -1, nullptr, 0);
  // A failed conversion gives no bytes at all, the same as an empty text.
  if (units <= 0) return ByteSet();
  std::u16string wide(static_cast<size_t>(units), u'\0');
  MultiByteToWideChar(936, 0, text.c_str(), -1, wide.data(), units);
  ByteSet out(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  if (withoutTerminator) out.resize(out.size() - 2);
  return out;
}

GbkText Utf16BytesToGbk(const ByteSet& data) {
  // An odd trailing byte is ignored.
  int units = static_cast<int>(data.size() / 2);
  if (units == 0) return GbkText();
  std::u16string wide(static_cast<size_t>(units), u'\0');
  std::memcpy(wide.data(), data.data(), static_cast<size_t>(units) * 2);
  int size = WideCharToMultiByte(936, 0x200, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return GbkText();
  GbkText out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(936, 0x200, wide.data(), units, out.data(), size, nullptr, nullptr);
  // Cuts at the first zero, dropping any terminator that was carried in the input units.
  return out.substr(0, out.find('\0'));
}

GbkText CapitalizeWord(const GbkText& word) {
  GbkText out = word;
  // Only an ASCII lowercase first byte changes; every other byte stays as it is.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

GbkText NormalizeHeaderBlock(const GbkText& block) {
  TextArray lines;
  for (const GbkText& line : SplitText(block, "\r\n")) {
    // The name ends at the first colon, and the colon and everything after it stay unchanged:
    // "user-agent: x" becomes "User-Agent: x".
    size_t colon = line.find(':');
    if (colon == GbkText::npos) continue;
    GbkText name = line.substr(0, colon);
    if (name.find('-') != GbkText::npos) {
      TextArray pieces = SplitText(name, "-");
      for (GbkText& piece : pieces) piece = CapitalizeWord(piece);
      name = JoinTexts(pieces, "-");
    } else {
      name = CapitalizeWord(name);
    }
    lines.push_back(name + line.substr(colon));
  }
  return JoinTexts(lines, "\r\n");
}

GbkText GetHeaderValue(const GbkText& block, const GbkText& name) {
  for (const GbkText& line : SplitText(block, "\r\n"))
    if (line.compare(0, name.size(), name) == 0) return TextAfterMarker(line, name + ": ");
  return GbkText();
}

namespace {
// Either 0 or 1, process-wide; TextAfterMarker and TextBeforeMarker pass it as their shortening.
int g_markerShortening = 0;
}  // namespace

void UseShortenedMarkerSearch(bool shortened) { g_markerShortening = shortened ? 1 : 0; }

GbkText CutAfterMarker(const GbkText& text, const GbkText& marker, int start, bool ignoreCase, int shortening) {
  size_t at;
  if (start >= 0) {
    // Matches must end within the first window bytes. For a 10-byte text with start 0 and
    // shortening 1, matches must end by byte 9; a negative window means not found.
    int64_t window = static_cast<int64_t>(text.size()) - start - shortening;
    at = window < 0 ? GbkText::npos : FindLastWithin(text, marker, static_cast<size_t>(window), ignoreCase);
  } else {
    // A negative start searches forward from byte -start - 1: start -1 searches from 0, and start
    // -3 searches from 2.
    at = FindForward(text, marker, static_cast<size_t>(-static_cast<int64_t>(start)) - 1, ignoreCase);
  }
  return at == GbkText::npos ? GbkText() : text.substr(at + marker.size());
}

GbkText CutBeforeMarker(const GbkText& text, const GbkText& marker, int start, bool ignoreCase, int shortening) {
  size_t at;
  if (start >= 0) {
    at = FindForward(text, marker, start > 1 ? static_cast<size_t>(start - 1) : 0, ignoreCase);
  } else {
    // Start -1 cuts nothing, and -n excludes the last n bytes: for a 10-byte text with start -3
    // and shortening 0, the window is 7.
    int64_t cut = start == -1 ? 0 : -static_cast<int64_t>(start);
    int64_t window = static_cast<int64_t>(text.size()) - cut - shortening;
    at = window < 0 ? GbkText::npos : FindLastWithin(text, marker, static_cast<size_t>(window), ignoreCase);
  }
  return at == GbkText::npos ? GbkText() : text.substr(0, at);
}

GbkText TextAfterMarker(const GbkText& text, const GbkText& marker, int start, bool ignoreCase) {
  return CutAfterMarker(text, marker, start, ignoreCase, g_markerShortening);
}

GbkText TextBeforeMarker(const GbkText& text, const GbkText& marker, int start, bool ignoreCase) {
  return CutBeforeMarker(text, marker, start, ignoreCase, g_markerShortening);
}

GbkText TextBetweenMarkers(const GbkText& text, const GbkText& left, const GbkText& right, int start,
                           bool ignoreCase) {
  GbkText l = ReplaceText(left, "#引号", "\"");
  GbkText r = ReplaceText(right, "#引号", "\"");
  // The right marker is looked for only after the left one ends: for "a[b]c" with "[" and "]", a
  // is 1, from is 2, b is 3, and the result is "b".
  size_t a = FindForward(text, l, start > 1 ? static_cast<size_t>(start - 1) : 0, ignoreCase);
  if (a == GbkText::npos) return GbkText();
  size_t from = a + l.size();
  size_t b = FindForward(text, r, from, ignoreCase);
  if (b == GbkText::npos) return GbkText();
  return text.substr(from, b - from);
}

// The name is everything before the first "=", trimmed; an item without "=" is its whole trimmed
// text.
GbkText CookieNameOf(const GbkText& item) { return TrimText(item.substr(0, item.find('='))); }

bool FindCookieByName(const TextArray& items, const GbkText& name) {
  for (const GbkText& item : items)
    if (CookieNameOf(item) == name) return true;
  return false;
}

// Positions are 1-based, and -1 means absent.
int IndexOfText(const TextArray& items, const GbkText& text) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return static_cast<int>(i + 1);
  return -1;
}

// Keeps the first occurrence of each item in order; items count as repeats only when exactly
// equal.
GbkText JoinUniqueItems(const GbkText& text, const GbkText& separator) {
  TextArray kept;
  for (const GbkText& item : SplitText(text, separator))
    if (IndexOfText(kept, item) < 0) kept.push_back(item);
  return JoinTexts(kept, separator);
}

GbkText MergeCookies(const GbkText& oldCookies, const GbkText& newCookies) {
  auto prepare = [](const GbkText& t) {
    GbkText s = TrimText(t);
    // A trailing ";" gets a space so that the split leaves no ";" on the last item: "a=1; b=2;"
    // gives "a=1" and "b=2".
    if (!s.empty() && s.back() == ';') s += " ";
    return SplitText(s, "; ");
  };
  TextArray oldItems = prepare(oldCookies);
  TextArray items = prepare(newCookies);
  // Old items are checked against this snapshot of the new ones only, so two old items with the
  // same name are both kept unless they are exactly equal.
  TextArray newItems = items;
  for (const GbkText& item : oldItems)
    if (!FindCookieByName(newItems, CookieNameOf(item))) items.push_back(item);
  TextArray kept;
  for (const GbkText& item : items)
    if (!(item.size() >= 8 && item.compare(item.size() - 8, 8, "=deleted") == 0)) kept.push_back(item);
  return JoinUniqueItems(JoinTexts(kept, "; "), "; ");
}

void InitComBeforeRegex() { InitCom(); }
