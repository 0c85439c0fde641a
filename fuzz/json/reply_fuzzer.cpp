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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  GbkText text = DecodeUtf8Reply(bytes, "UTF-8", "GBK");
  text = text.substr(0, text.find('\0'));
  JsonDocument json;
  if (json.Parse(text)) ReadLikeTheRecogniser(json);

  IsStrictJson(bytes);
  JsonDocument raw;
  if (raw.Parse(bytes.substr(0, bytes.find('\0')))) raw.ToText();

  DecodeReplyText(bytes);
  return 0;
}
