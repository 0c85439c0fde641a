#include "ocr_server.h"

#include <memory>
#include <mutex>

#include "local_server.h"

namespace {
std::unique_ptr<LocalServer> g_server;
std::mutex g_lock;
OcrServerLog g_log;
}  // namespace

int StartOcrServer(const std::string& tokenReply, const std::string& recognitionReply) {
  g_server = std::make_unique<LocalServer>(true);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log = {};
  }
  (*g_server)->Post("/oauth/2.0/token", [tokenReply](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_log.tokenBody = req.body;
    ++g_log.tokenRequests;
    res.set_content(tokenReply, "application/json");
  });
  (*g_server)->Post("/rest/2.0/ocr/v1/general_basic",
                    [recognitionReply](const httplib::Request& req, httplib::Response& res) {
                      std::lock_guard<std::mutex> guard(g_lock);
                      g_log.recognitionBody = req.body;
                      g_log.contentType = req.get_header_value("Content-Type");
                      res.set_content(recognitionReply, "application/json; charset=utf-8");
                    });
  return g_server->Start();
}

void StopOcrServer() { g_server.reset(); }

OcrServerLog OcrServerRequests() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_log;
}
