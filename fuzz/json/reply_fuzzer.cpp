// Fuzz target: a reply body as the OCR road reads it (UTF-8 to GBK, then
// JsonDocument::Parse and the reads the recogniser makes), and as the HTTP
// client decodes a page (the declared charset). Also the raw bytes straight
// into the strict JSON reader and Parse.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/http_request.h"
#include "core/json_document.h"
#include "core/wininet_request.h"
#include "platform/win32/messages.h"

// The decoding lets the UI breathe between steps; a fuzz run has no UI.
BOOL PeekMessageA(MSG*, HWND, UINT, UINT, UINT) { return FALSE; }
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessageA(const MSG*) { return 0; }
void InitCom() { CoInitialize(nullptr); }
void UninitCom() { CoUninitialize(); }

namespace {

void ReadLikeTheRecogniser(JsonDocument& json) {
  int claimed = std::atoi(json.GetObject("['words_result_num']").ToText().c_str());
  int lines = std::min({claimed, json.ArrayCount("['words_result']"), 64});
  for (int i = 0; i < lines; ++i) json.GetText("['words_result'][" + std::to_string(i) + "].words");
  json.GetText("['error_msg']");
  json.GetText("['access_token']");
  std::vector<GbkText> names;
  json.MemberNames(names);
  json.TypeOf("");
  json.ToText();
}

}  // namespace

// The first byte picks the road, the rest is the reply: one road per input
// keeps each run to the engines that road makes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {  // the OCR reply: UTF-8 to GBK, then read as the recogniser reads it
      GbkText text = DecodeUtf8Reply(bytes, "UTF-8", "GBK");
      JsonDocument json;
      if (json.Parse(text.substr(0, text.find('\0')))) ReadLikeTheRecogniser(json);
      break;
    }
    case 1: {  // raw bytes, GBK as they come
      // The strict reader and the engine's parser must agree: a text the
      // reader passes that the engine refuses means one of them is wrong.
      std::string text = bytes.substr(0, bytes.find('\0'));
      bool strict = IsStrictJson(text);
      JsonDocument json;
      bool parsed = json.Parse(text);
      size_t first = text.find_first_not_of(" \t\r\n");
      bool null = first != std::string::npos && text.compare(first, 4, "null") == 0;
      if (strict && !parsed && !null) __builtin_trap();
      if (parsed) json.ToText();
      break;
    }
    default:  // a page decoded from the charset it declares
      DecodeReplyText(bytes);
      break;
  }
  return 0;
}
