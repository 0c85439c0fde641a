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

// How the recognition endpoint misbehaves.
enum class OcrReplyKind {
  Body,           // recognitionReply with status 200
  ServerError,    // status 500
  Redirect,       // 302 to `location`
  Declared100MB,  // Content-Length of 100 MB, and the bytes as long as the client reads
  Chunked100MB,   // 100 MB in chunks, no length given
  Trickle,        // a chunked body of one byte every 100 ms, for ever
  Silent,         // takes the request and answers nothing until the server stops
};

struct OcrServerSetup {
  std::string tokenReply;
  std::string recognitionReply;
  OcrReplyKind kind = OcrReplyKind::Body;
  std::string contentType = "application/json; charset=utf-8";
  std::string location;
  bool selfSigned = false;  // a certificate nobody vouches for
  // When not empty, a recognition with another token gets the service's
  // error reply for a bad token.
  std::string acceptedToken;
};
int StartOcrServer(const OcrServerSetup& setup);
void StopOcrServer();
OcrServerLog OcrServerRequests();
