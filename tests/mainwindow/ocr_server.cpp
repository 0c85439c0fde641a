/*
 * Runs a local HTTPS server that plays the OCR service for tests. Its token endpoint always gives
 * the configured reply, and its recognition endpoint answers in the way the setup's kind chooses.
 * Each handler writes what it received into a shared log guarded by g_lock, which tests copy out
 * with OcrServerRequests. StartOcrServer clears the stop flag and the log before it registers the
 * handlers. StopOcrServer sets the flag and wakes any handler waiting in Pause before destroying
 * the server, so stalled replies end.
 */
#include "ocr_server.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "local_server.h"

namespace {
std::unique_ptr<LocalServer> g_server;
std::mutex g_lock;
OcrServerLog g_log;
std::condition_variable g_stopping;
// Read by Pause's predicate under g_lock; only StopOcrServer sets it true.
bool g_stop = false;

// Waits up to ms or until the server stops; false when it stops.
bool Pause(int ms) {
  std::unique_lock<std::mutex> lock(g_lock);
  // wait_for returns true once g_stop is set, so the negation lets callers loop until the server
  // stops.
  return !g_stopping.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_stop; });
}

void ServeRecognition(const OcrServerSetup& setup, const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log.recognitionBody = req.body;
    g_log.contentType = req.get_header_value("Content-Type");
  }
  // The token is checked only when acceptedToken is set; a mismatch gets the service's error JSON
  // with the default status.
  if (!setup.acceptedToken.empty() && req.get_param_value("access_token") != setup.acceptedToken) {
    res.set_content(R"({"error_code":110,"error_msg":"Access token invalid or no longer valid"})",
                    "application/json; charset=utf-8");
    return;
  }
  // 100 << 20 is 104,857,600 bytes.
  const size_t hundredMB = 100u << 20;
  switch (setup.kind) {
    case OcrReplyKind::Body:
      res.set_content(setup.recognitionReply, setup.contentType.c_str());
      break;
    case OcrReplyKind::ServerError:
      res.status = 500;
      res.set_content("busy", "text/plain");
      break;
    case OcrReplyKind::Redirect:
      res.status = 302;
      res.set_header("Location", setup.location);
      break;
    case OcrReplyKind::Declared100MB:
      res.set_content_provider(hundredMB, "application/json", [](size_t offset, size_t length, httplib::DataSink& sink) {
        // Each call writes at most 64 KiB; only the first block starts with '[', so the body opens
        // a JSON array that never closes.
        std::string block(std::min<size_t>(length, 1 << 16), offset == 0 ? '[' : ' ');
        return sink.write(block.data(), block.size());
      });
      break;
    case OcrReplyKind::Chunked100MB:
      res.set_chunked_content_provider("application/json", [hundredMB](size_t offset, httplib::DataSink& sink) {
        // After 1600 blocks of 65,536 bytes, the offset reaches 100 MB and the stream ends.
        if (offset >= hundredMB) {
          sink.done();
          return true;
        }
        std::string block(1 << 16, offset == 0 ? '[' : ' ');
        return sink.write(block.data(), block.size());
      });
      break;
    case OcrReplyKind::Trickle:
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        // Returning false aborts the stream once the server is stopping.
        if (!Pause(100)) return false;
        return sink.write(offset == 0 ? "{" : " ", 1);
      });
      break;
    case OcrReplyKind::Silent:
      // Holds the handler without setting a reply until StopOcrServer wakes it.
      while (Pause(100)) {
      }
      break;
  }
}

}  // namespace

int StartOcrServer(const std::string& tokenReply, const std::string& recognitionReply) {
  OcrServerSetup setup;
  setup.tokenReply = tokenReply;
  setup.recognitionReply = recognitionReply;
  return StartOcrServer(setup);
}

int StartOcrServer(const OcrServerSetup& setup) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Cleared for each run, so a previous stop does not end this run's waits at once.
    g_stop = false;
  }
  g_server = std::make_unique<LocalServer>(setup.selfSigned ? ServerCertificate::SelfSigned
                                                             : ServerCertificate::Trusted);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log = {};
  }
  (*g_server)->Post("/oauth/2.0/token", [tokenReply = setup.tokenReply](const httplib::Request& req,
                                                                         httplib::Response& res) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log.tokenBody = req.body;
    ++g_log.tokenRequests;
    res.set_content(tokenReply, "application/json");
  });
  (*g_server)->Post("/rest/2.0/ocr/v1/general_basic", [setup](const httplib::Request& req, httplib::Response& res) {
    ServeRecognition(setup, req, res);
  });
  return g_server->Start();
}

void StopOcrServer() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_stop = true;
  }
  // Wakes the waiting handlers before reset, so destroying the server does not wait on them.
  g_stopping.notify_all();
  g_server.reset();
}

OcrServerLog OcrServerRequests() {
  std::lock_guard<std::mutex> guard(g_lock);
  // Returns a copy taken under the lock.
  return g_log;
}
