// The WinHTTP client calls the program makes, on libcurl.
//
// A request is run as a whole when it is sent: WinHttpSendRequest connects,
// sends and receives the reply into memory; the later calls hand out what
// was received. Only the final reply of a redirect chain is kept. Texts are
// UTF-16 as in the real interface; handles are 32-bit values.
#pragma once
#include <array>
#include <cstdint>

#include "platform/win32/win_types.h"

typedef HANDLE32 HINTERNET;
typedef uint16_t INTERNET_PORT;

#define WINHTTP_ACCESS_TYPE_DEFAULT_PROXY 0
#define WINHTTP_ACCESS_TYPE_NO_PROXY 1
#define WINHTTP_ACCESS_TYPE_NAMED_PROXY 3

#define INTERNET_DEFAULT_PORT 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

#define INTERNET_SCHEME_HTTP 1
#define INTERNET_SCHEME_HTTPS 2

#define WINHTTP_FLAG_SECURE 0x00800000

#define WINHTTP_AUTH_TARGET_SERVER 0
#define WINHTTP_AUTH_TARGET_PROXY 1
#define WINHTTP_AUTH_SCHEME_BASIC 0x00000001

#define WINHTTP_OPTION_SECURITY_FLAGS 31
#define WINHTTP_OPTION_DISABLE_FEATURE 63
#define WINHTTP_OPTION_ENABLE_FEATURE 79
#define WINHTTP_DISABLE_COOKIES 0x00000001
#define WINHTTP_DISABLE_REDIRECTS 0x00000002
#define WINHTTP_ENABLE_SSL_REVOCATION 0x00000001
// This stand-in's own option: the longest reply body (bytes, a DWORD) a
// request keeps; a longer reply fails its reads. Without it, 16 MB.
#define WINHTTP_OPTION_MAX_REPLY_BODY_SIZE 0x51000001

#define SECURITY_FLAG_IGNORE_UNKNOWN_CA 0x00000100
#define SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE 0x00000200
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000
#define SECURITY_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000

#define WINHTTP_ADDREQ_FLAG_ADD 0x20000000
#define WINHTTP_ADDREQ_FLAG_REPLACE 0x80000000

#define WINHTTP_QUERY_STATUS_CODE 19
#define WINHTTP_QUERY_STATUS_TEXT 20
#define WINHTTP_QUERY_RAW_HEADERS_CRLF 22

#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_INVALID_PARAMETER 87
#define ERROR_WINHTTP_TIMEOUT 12002
#define ERROR_WINHTTP_INTERNAL_ERROR 12004
#define ERROR_WINHTTP_INVALID_URL 12005
#define ERROR_WINHTTP_UNRECOGNIZED_SCHEME 12006
#define ERROR_WINHTTP_NAME_NOT_RESOLVED 12007
#define ERROR_WINHTTP_INVALID_OPTION 12009
#define ERROR_WINHTTP_OPERATION_CANCELLED 12017
#define ERROR_WINHTTP_INCORRECT_HANDLE_TYPE 12018
#define ERROR_WINHTTP_INCORRECT_HANDLE_STATE 12019
#define ERROR_WINHTTP_CANNOT_CONNECT 12029
#define ERROR_WINHTTP_CONNECTION_ERROR 12030
#define ERROR_WINHTTP_HEADER_NOT_FOUND 12150
#define ERROR_WINHTTP_INVALID_SERVER_RESPONSE 12152
#define ERROR_WINHTTP_SECURE_FAILURE 12175

// Lengths in characters. A length of -1 (with a null pointer) asks for the
// part to be pointed to inside the URL; 0 leaves the part out.
struct URL_COMPONENTS {
  DWORD dwStructSize;
  WCHAR* lpszScheme;
  DWORD dwSchemeLength;
  int nScheme;
  WCHAR* lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  WCHAR* lpszUserName;
  DWORD dwUserNameLength;
  WCHAR* lpszPassword;
  DWORD dwPasswordLength;
  WCHAR* lpszUrlPath;
  DWORD dwUrlPathLength;
  WCHAR* lpszExtraInfo;  // the query and fragment, from "?" or "#"
  DWORD dwExtraInfoLength;
};

BOOL WinHttpCheckPlatform();
// urlLength 0: the URL is zero-terminated. Only http and https are known.
BOOL WinHttpCrackUrl(const WCHAR* url, DWORD urlLength, DWORD flags, URL_COMPONENTS* components);
HINTERNET WinHttpOpen(const WCHAR* agent, DWORD accessType, const WCHAR* proxyName,
                      const WCHAR* proxyBypass, DWORD flags);
// Negative timeouts other than -1 (no limit) are refused. Each phase ends on
// time; with all four set, their sum bounds the whole request.
BOOL WinHttpSetTimeouts(HINTERNET session, int resolveTimeout, int connectTimeout, int sendTimeout,
                        int receiveTimeout);
HINTERNET WinHttpConnect(HINTERNET session, const WCHAR* serverName, INTERNET_PORT port, DWORD reserved);
// verb null means "GET"; objectName null means "/".
HINTERNET WinHttpOpenRequest(HINTERNET connection, const WCHAR* verb, const WCHAR* objectName,
                             const WCHAR* version, const WCHAR* referrer, const WCHAR** acceptTypes,
                             DWORD flags);
BOOL WinHttpSetCredentials(HINTERNET request, DWORD authTargets, DWORD authScheme, const WCHAR* userName,
                           const WCHAR* password, void* params);
BOOL WinHttpSetOption(HINTERNET handle, DWORD option, void* buffer, DWORD bufferLength);
// headersLength (DWORD)-1: zero-terminated. Every non-empty line needs a ":".
BOOL WinHttpAddRequestHeaders(HINTERNET request, const WCHAR* headers, DWORD headersLength, DWORD modifiers);
BOOL WinHttpSendRequest(HINTERNET request, const WCHAR* headers, DWORD headersLength, const void* optional,
                        DWORD optionalLength, DWORD totalLength, uintptr_t context);
BOOL WinHttpReceiveResponse(HINTERNET request, void* reserved);
// Both fail once a reply that was cut short (closed, timed out or over its
// size limit) has handed out what arrived of it.
BOOL WinHttpQueryDataAvailable(HINTERNET request, DWORD* bytesAvailable);
BOOL WinHttpReadData(HINTERNET request, void* buffer, DWORD bytesToRead, DWORD* bytesRead);
// RAW_HEADERS_CRLF: the final reply's status line and header lines, each
// ending in CR LF, then one more CR LF. bufferLength is in bytes; a null or
// small buffer fails with ERROR_INSUFFICIENT_BUFFER and sets the size needed.
BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, const WCHAR* name, void* buffer,
                         DWORD* bufferLength, DWORD* index);
BOOL WinHttpCloseHandle(HINTERNET handle);

namespace winhttp {

// The error code of the calling thread's last failed call (Windows keeps it
// for GetLastError, which belongs to the process as a whole).
DWORD LastError();

// Test entry point: the four values (resolve, connect, send, receive, in
// milliseconds) of the calling thread's last WinHttpSetTimeouts call.
std::array<int, 4> LastTimeoutsForTesting();

}  // namespace winhttp
