// The WinHTTP client (HttpRequest) and the text helpers it shares with the
// WinINet client and NameValueList. Texts are GBK; positions are 1-based
// byte positions, and searches step over a double-byte character as one
// unit so that a marker never matches inside one.
#pragma once
#include <string>
#include <vector>

#include "core/text.h"

using TextArray = std::vector<GbkText>;

// The reply body limit of a request that names none.
constexpr size_t kDefaultMaxReplyBytes = 8u << 20;

// Method index: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE,
// 7 CONNECT; any other index is GET. Returns the reply body as GBK (decoded
// from the charset the page declares), or "" on failure with the reason in
// *statusText ("700 ..." to "713 ..."); on success *statusText holds the
// status code and reason phrase. Out parameters left null are not written;
// one the run does not reach keeps its value. timeoutSeconds below 1 means
// 30 seconds for each phase (resolve, connect, send, receive); the whole
// request ends by the sum of the four. A body longer than maxReplyBytes, or
// one cut short, fails with "713 ...". Certificates and host names are
// checked against the system's store; checkCertificates false switches that
// off (the program never does).
GbkText HttpRequest(const GbkText& url, int methodIndex = 0, const GbkText& bodyText = "",
                    const GbkText& requestCookies = "", GbkText* replyCookies = nullptr,
                    const GbkText& extraHeaders = "", GbkText* replyHeaders = nullptr, bool noRedirect = false,
                    const GbkText& userName = "", const GbkText& password = "", const GbkText& proxyAddress = "",
                    const GbkText& proxyUser = "", const GbkText& proxyPassword = "", int timeoutSeconds = 0,
                    GbkText* redirectLocation = nullptr, GbkText* statusText = nullptr,
                    ByteSet* replyBytes = nullptr, bool mergeCookies = true, bool addDefaultHeaders = true,
                    const ByteSet& bodyBytes = "", bool normalizeHeaders = true,
                    size_t maxReplyBytes = kDefaultMaxReplyBytes, bool checkCertificates = true);

// The reply body as text: up to its first zero byte, decoded from the
// charset a meta tag declares in its first 1024 bytes (gbk and gb2312 stay
// as they are, and so does a body whose charset cannot be converted).
GbkText DecodeReplyText(const ByteSet& body);

// The verb of a method index (others: "GET").
GbkText HttpMethodName(int methodIndex);

// UTF-16LE units through code page 936, with the terminating zero unit
// unless withoutTerminator; an empty text gives no bytes at all.
ByteSet GbkToUtf16Bytes(const GbkText& text, bool withoutTerminator = false);
GbkText Utf16BytesToGbk(const ByteSet& data);

// Drops lines without ":", capitalises each "-"-separated piece of the
// names; lines joined by CR LF, none after the last.
GbkText NormalizeHeaderBlock(const GbkText& block);
GbkText CapitalizeWord(const GbkText& word);
// The first line starting with name (case-sensitive) decides: the text after
// the last name + ": " in it, or "".
GbkText GetHeaderValue(const GbkText& block, const GbkText& name);

// By default TextBeforeMarker cuts at the first occurrence and
// TextAfterMarker at the last; a negative start reverses the direction.
GbkText TextAfterMarker(const GbkText& text, const GbkText& marker, int start = 0, bool ignoreCase = false);
GbkText TextBeforeMarker(const GbkText& text, const GbkText& marker, int start = 0, bool ignoreCase = false);
// The same with the backward searches covering `shortening` bytes less: 1 in
// the HVAC/power build, whose cutters every caller uses once
// UseShortenedMarkerSearch(true) was called at its start.
GbkText CutAfterMarker(const GbkText& text, const GbkText& marker, int start, bool ignoreCase, int shortening);
GbkText CutBeforeMarker(const GbkText& text, const GbkText& marker, int start, bool ignoreCase, int shortening);
void UseShortenedMarkerSearch(bool shortened);
// "#引号" in either marker stands for a double quote character.
GbkText TextBetweenMarkers(const GbkText& text, const GbkText& left, const GbkText& right, int start = 0,
                           bool ignoreCase = false);

// New cookies first, then the old ones they did not replace; "=deleted"
// items and repeats are dropped.
GbkText MergeCookies(const GbkText& oldCookies, const GbkText& newCookies);
GbkText CookieNameOf(const GbkText& item);
bool FindCookieByName(const TextArray& items, const GbkText& name);
GbkText JoinUniqueItems(const GbkText& text, const GbkText& separator);
int IndexOfText(const TextArray& items, const GbkText& text);
void InitComBeforeRegex();

namespace httptext {

// Shared pieces of the text model: 1-based position of the first occurrence
// at or after byte start (0 when none), trimming of ASCII and full-width
// blanks, splitting (no piece after a trailing separator), any-case search.
int FindText(const GbkText& text, const GbkText& marker, int start = 1, bool ignoreCase = false);
bool ContainsText(const GbkText& text, const GbkText& marker, bool ignoreCase = false);
GbkText TrimText(const GbkText& text);
TextArray SplitText(const GbkText& text, const GbkText& separator);
GbkText JoinTexts(const TextArray& items, const GbkText& separator);
GbkText ReplaceText(const GbkText& text, const GbkText& find, const GbkText& replacement, bool ignoreCase = false);

}  // namespace httptext
