// The WinINet client (WinInetRequest), its URL helpers and the charset
// conversion of reply bytes through the "Adodb.Stream" component. Texts are
// GBK; the conventions of core/http_request.h hold.
#pragma once
#include <optional>

#include "core/http_request.h"

// Returns the reply body as received; empty when the session, connection or
// request cannot be opened (nothing else reports an error). requestCookies
// left out (nullopt) and passed empty differ: a passed one, even empty,
// switches WinINet's own cookie handling off and takes part in the merge.
// *extraHeaders receives the header block as sent, *bodyBytes the body
// when it was taken from bodyText. Method indexes outside 0..7 mean GET;
// a GET never carries a body. timeoutSeconds 1 or more limits connecting,
// sending and receiving each (else WinINet's minute each); the request ends
// by their sum. A body longer than maxReplyBytes, or one cut short, gives an
// empty result, as does a certificate or host name the system's store does
// not vouch for (checkCertificates false switches that check off; the
// program never does).
ByteSet WinInetRequest(const GbkText& url, int methodIndex = 0, const GbkText& bodyText = "",
                       const std::optional<GbkText>& requestCookies = std::nullopt, GbkText* replyCookies = nullptr,
                       GbkText* extraHeaders = nullptr, GbkText* replyHeaders = nullptr, bool noRedirect = false,
                       ByteSet* bodyBytes = nullptr, const GbkText& proxyAddress = "", bool mergeCookies = true,
                       bool addDefaultHeaders = true, bool normalizeHeaders = true, int timeoutSeconds = 0,
                       size_t maxReplyBytes = kDefaultMaxReplyBytes, bool checkCertificates = true);

// The host in lower case (a missing scheme counts as http), with ":" and
// the port the URL gives when keepPort.
GbkText SplitUrl(const GbkText& url, bool keepPort = false);
// The URL's port, or 80 / 443 by its scheme.
int UrlPort(const GbkText& url);
// The object path with its query, "/" when the URL has none.
GbkText UrlObjectPath(const GbkText& url);
// The text after the first ":", trimmed; "" without a ":".
GbkText ValueAfterColon(const GbkText& text);

// Bytes of one charset as bytes of another (empty names: "UTF-8" to
// "GBK"), skipping start bytes of the result when given.
ByteSet DecodeUtf8Reply(const ByteSet& bytes, const GbkText& fromCharset = "UTF-8", const GbkText& toCharset = "GBK",
                        std::optional<int> start = std::nullopt);
ByteSet ConvertCharset(const ByteSet& bytes, const GbkText& fromCharset, const GbkText& toCharset,
                       std::optional<int> start = std::nullopt);
