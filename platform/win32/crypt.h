// CryptBinaryToStringA for Base64 (crypt32).
#pragma once
#include "platform/win32/win_types.h"

#define CRYPT_STRING_BASE64 0x00000001
#define CRYPT_STRING_NOCRLF 0x40000000

// With out null, *size receives the characters needed including the
// terminating zero; otherwise out receives the text and *size its length
// without the zero. FALSE for other flags or a buffer too small.
BOOL CryptBinaryToStringA(const BYTE* data, DWORD length, DWORD flags, char* out, DWORD* size);
