// A local HTTPS stand-in of the OCR service for the snapshot tests (its own
// file: it is compiled with UTF-8 literals, unlike the program's texts).
#pragma once
#include <string>

struct OcrServerLog {
  std::string tokenBody;        // form body of the last token request
  std::string recognitionBody;  // form body of the last recognition request
  std::string contentType;      // Content-Type of the last recognition request
  int tokenRequests = 0;
};

// Starts the server with the JSON replies it gives; returns its port.
int StartOcrServer(const std::string& tokenReply, const std::string& recognitionReply);
void StopOcrServer();
OcrServerLog OcrServerRequests();
