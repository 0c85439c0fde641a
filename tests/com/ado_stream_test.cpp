#include <gtest/gtest.h>

#include "platform/com/com_runtime.h"
#include "platform/win32/codepage.h"

namespace {

using com::Variant;

struct ComScope {
  ComScope() { CoInitialize(nullptr); }
  ~ComScope() { CoUninitialize(); }
};

// The charset conversion the program makes over the stream: bytes in one
// charset, read as text, written in another, read back as bytes.
std::string ConvertBytes(const std::string& bytes, const char* from, const char* to, int start = -1) {
  com::ObjectRef s = com::CreateObject("Adodb.Stream");
  com::PutProperty(s, "Type", Variant::FromInt(1));
  com::CallMethod(s, "Open");
  com::CallMethod(s, "Write", {Variant::FromBytes(bytes)});
  com::PutProperty(s, "Position", Variant::FromInt(0));
  com::PutProperty(s, "Type", Variant::FromInt(2));
  com::PutProperty(s, "Charset", Variant::FromGbk(from));
  Variant text = com::CallMethod(s, "ReadText");
  com::CallMethod(s, "Close");
  com::CallMethod(s, "Open");
  com::PutProperty(s, "Charset", Variant::FromGbk(to));
  com::CallMethod(s, "WriteText", {text});
  com::PutProperty(s, "Position", Variant::FromInt(0));
  com::PutProperty(s, "Type", Variant::FromInt(1));
  if (start >= 0) com::PutProperty(s, "Position", Variant::FromInt(start));
  return com::CallMethod(s, "Read").bytes;
}

TEST(AdoStream, ConvertsBetweenCharsets) {
  ComScope com;
  const std::string utf8 = "{\"words\":\"图集 16G101-1\xE2\x82\xAC\"}";  // ends with the euro sign
  EXPECT_EQ(ConvertBytes(utf8, "UTF-8", "GBK"), win32::Utf8ToGbk(utf8));
  EXPECT_EQ(ConvertBytes(utf8, "utf-8", "gb2312"), win32::Utf8ToGbk(utf8));
  // UTF-8 and Unicode text starts with a byte-order mark; ReadText skips it
  // and a start position skips it on the way out.
  const std::string gbk = win32::Utf8ToGbk("中文");
  EXPECT_EQ(ConvertBytes(gbk, "GBK", "UTF-8"), "\xEF\xBB\xBF" "中文");
  EXPECT_EQ(ConvertBytes(gbk, "GBK", "UTF-8", 3), "中文");
  EXPECT_EQ(ConvertBytes("\xEF\xBB\xBF" "中文", "UTF-8", "GBK"), gbk);
  EXPECT_EQ(ConvertBytes(gbk, "GBK", "Unicode", 2), std::string("\x2D\x4E\x87\x65", 4));
  // Broken input and characters without a GBK form do not stop it.
  EXPECT_EQ(ConvertBytes("a\xFF" "b\xF0\x9F\x98\x80", "UTF-8", "GBK"), "a?b?");
  EXPECT_EQ(ConvertBytes("", "UTF-8", "GBK"), "");
}

TEST(AdoStream, RefusesWhatTheStreamCannotDo) {
  ComScope com;
  com::ObjectRef s = com::CreateObject("ADODB.Stream");
  std::string error;
  com::CallMethod(s, "WriteText", {Variant::FromGbk("x")}, &error);  // closed
  EXPECT_NE(error, "");
  EXPECT_FALSE(com::PutProperty(s, "Charset", Variant::FromGbk("no-such-charset"), &error));
  EXPECT_EQ(com::GetProperty(s, "Charset").ToGbk(), "Unicode");
  com::CallMethod(s, "Open");
  com::CallMethod(s, "Write", {Variant::FromBytes("abc")}, &error);  // text stream
  EXPECT_NE(error, "");
  com::CallMethod(s, "WriteText", {Variant::FromGbk("abc")});
  EXPECT_EQ(com::GetProperty(s, "Size").ToInt(), 8);  // mark + 3 units
  EXPECT_FALSE(com::PutProperty(s, "Type", Variant::FromInt(1), &error));  // not at 0
  EXPECT_FALSE(com::PutProperty(s, "Position", Variant::FromInt(99), &error));
  com::PutProperty(s, "Position", Variant::FromInt(0));
  EXPECT_EQ(com::CallMethod(s, "ReadText", {Variant::FromInt(2)}).text, u"ab");
  EXPECT_EQ(com::CallMethod(s, "ReadText").text, u"c");
  EXPECT_TRUE(com::GetProperty(s, "EOS").ToBool());
}

TEST(AdoStream, ReadsLines) {
  ComScope com;
  com::ObjectRef s = com::CreateObject("Adodb.Stream");
  com::PutProperty(s, "Charset", Variant::FromGbk("GBK"));
  com::CallMethod(s, "Open");
  com::CallMethod(s, "WriteText", {Variant::FromText(u"第一"), Variant::FromInt(1)});
  com::CallMethod(s, "WriteText", {Variant::FromText(u"第二")});
  com::PutProperty(s, "Position", Variant::FromInt(0));
  EXPECT_EQ(com::CallMethod(s, "ReadText", {Variant::FromInt(-2)}).text, u"第一");
  EXPECT_EQ(com::CallMethod(s, "ReadText", {Variant::FromInt(-2)}).text, u"第二");
}

}  // namespace
