// The recognition request of this build goes out alone, with the built-in
// token, whatever the settings sheet holds.
#include <gtest/gtest.h>

#include "core/program_state.h"
#include "hvac/ocr_request_hvac.h"
#include "hvac/start_hvac.h"
#include "maker_data.h"
#include "mainwindow/snapshot_ocr.h"
#include "ocr_server.h"

namespace {

TEST(OcrHvac, SendsTheRecognitionAloneWithTheBuiltInToken) {
  int port = StartOcrServer(R"({"access_token":"OTHER"})", R"({"words_result_num":1,"words_result":[{"words":"ab"}]})");
  ASSERT_GT(port, 0);
  SetOcrServiceHostForTesting("127.0.0.1:" + std::to_string(port));
  GbkText reply = RequestOcrHvac("Qk0%2B");
  EXPECT_NE(reply.find("\"words\":\"ab\""), std::string::npos) << reply;
  OcrServerLog log = OcrServerRequests();
  EXPECT_EQ(log.tokenRequests, 0);
  EXPECT_EQ(log.recognitionBody, std::string("access_token=") + QUILLET_OCR_TOKEN + "&image=Qk0%2B");
  EXPECT_EQ(log.contentType, "application/x-www-form-urlencoded");
  SetOcrServiceHostForTesting("");
  StopOcrServer();
}

}  // namespace
