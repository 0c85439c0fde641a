// The WinINet client calls the program makes, on libcurl (the exchange of
// the WinHTTP stand-in). HttpSendRequestA runs the whole request; reading and
// the header query hand out the stored reply. Texts are bytes (the program's
// GBK); handles are 32-bit values.
#pragma once
#include <cstdint>

#include "platform/win32/win_types.h"

typedef HANDLE32 HINTERNET;
typedef uint16_t INTERNET_PORT;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_OPEN_TYPE_PROXY 3

#define INTERNET_DEFAULT_PORT 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_SERVICE_HTTP 3

#define INTERNET_FLAG_RELOAD 0x80000000
#define INTERNET_FLAG_SECURE 0x00800000
#define INTERNET_FLAG_NO_AUTO_REDIRECT 0x00200000
#define INTERNET_FLAG_NO_COOKIES 0x00080000
#define INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS 0x00004000
#define INTERNET_FLAG_NEED_FILE 0x00000010

#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
#define INTERNET_OPTION_SECURITY_FLAGS 31
// This stand-in's own option: the longest reply body (bytes, a DWORD) a
// request keeps; a longer reply fails its reads. Without it, 16 MB.
#define INTERNET_OPTION_MAX_REPLY_BODY_SIZE 0x51000001
#define SECURITY_FLAG_IGNORE_REVOCATION 0x00000080
#define SECURITY_FLAG_IGNORE_UNKNOWN_CA 0x00000100
#define SECURITY_FLAG_IGNORE_WRONG_USAGE 0x00000200
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000
#define SECURITY_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000
#define SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS 0x00004000
#define SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP 0x00008000

#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_RAW_HEADERS_CRLF 22

#define ERROR_INTERNET_TIMEOUT 12002
#define ERROR_INTERNET_INVALID_URL 12005
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007
#define ERROR_INTERNET_INVALID_OPTION 12009
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018
#define ERROR_INTERNET_INCORRECT_HANDLE_STATE 12019
#define ERROR_INTERNET_CANNOT_CONNECT 12029
#define ERROR_INTERNET_CONNECTION_ABORTED 12030
#define ERROR_HTTP_HEADER_NOT_FOUND 12150
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char* proxyBypass,
                        DWORD flags);
HINTERNET InternetConnectA(HINTERNET session, const char* serverName, INTERNET_PORT port, const char* userName,
                           const char* password, DWORD service, DWORD flags, uintptr_t context);
HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* objectName, const char* version,
                           const char* referrer, const char** acceptTypes, DWORD flags, uintptr_t context);
// On a request handle: the security flags (any ignore flag switches
// certificate checking off), the three timeouts in milliseconds (default a
// minute each; their sum bounds the whole request) and the body limit.
BOOL InternetSetOptionA(HINTERNET handle, DWORD option, void* buffer, DWORD bufferLength);
// headersLength (DWORD)-1: zero-terminated. Lines are separated by CR LF.
BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength, const void* optional,
                      DWORD optionalLength);
// Fails once a reply that was cut short (closed, timed out or over its size
// limit) has handed out what arrived of it.
BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD bytesToRead, DWORD* bytesRead);
// RAW_HEADERS_CRLF: the final reply's status line and header lines, each
// ending in CR LF, then one more CR LF and a zero byte. A small buffer fails
// and sets the size needed.
BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD* index);
BOOL InternetCloseHandle(HINTERNET handle);

namespace wininet {

// The error code of the calling thread's last failed call.
DWORD LastError();

}  // namespace wininet
