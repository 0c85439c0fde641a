// The clipboard through Windows' calls: GBK text both ways, pictures as
// DIBs with colour masks, and the open/close discipline.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QImage>
#include <cstring>

#include "platform/win32/clipboard.h"
#include "platform/win32/codepage.h"
#include "tests/win32_ui/app.h"

namespace {

// Reads four bytes as a little-endian unsigned value, the byte order of the DIB header fields.
uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Copies the bytes into a new moveable global block and unlocks it; callers passing text append
// the terminator themselves.
HGLOBAL Block(const std::string& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

class ClipboardTest : public ::testing::Test {
 protected:
  // Clearing the Qt clipboard first keeps content from an earlier test out of the checks.
  void SetUp() override {
    EnsureTestApplication();
    QGuiApplication::clipboard()->clear();
  }
};

TEST_F(ClipboardTest, TextGoesOutAndComesBackInGbk) {
  std::string gbk = win32::Utf8ToGbk("图集交流群号：12345");
  ASSERT_TRUE(OpenClipboard(0));
  EXPECT_FALSE(OpenClipboard(0));  // already open
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL h = Block(gbk + '\0');
  EXPECT_EQ(SetClipboardData(CF_TEXT, h), h);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("图集交流群号：12345"));

  ASSERT_TRUE(OpenClipboard(0));
  HANDLE32 got = GetClipboardData(CF_TEXT);
  ASSERT_NE(got, 0u);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(got))), gbk);
  // The block size counts the terminator that Block was given.
  EXPECT_EQ(GlobalSize(got), gbk.size() + 1);
  EXPECT_EQ(GetClipboardData(CF_DIB), 0u);  // no picture there
  CloseClipboard();
  // Without opening, nothing goes on the clipboard.
  EXPECT_EQ(SetClipboardData(CF_TEXT, Block("x")), 0u);
  // Closing without a matching open fails.
  EXPECT_FALSE(CloseClipboard());
}

TEST_F(ClipboardTest, PictureComesAsDibWithMasksBottomUp) {
  QImage image(3, 2, QImage::Format_ARGB32);
  image.fill(qRgb(10, 20, 30));
  image.setPixel(0, 0, qRgb(200, 100, 50));  // top-left
  QGuiApplication::clipboard()->setImage(image);
  ASSERT_TRUE(OpenClipboard(0));
  HANDLE32 h = GetClipboardData(CF_DIB);
  ASSERT_NE(h, 0u);
  size_t size = GlobalSize(h);
  std::string dib(static_cast<const char*>(GlobalLock(h)), size);
  CloseClipboard();
  // The DIB is a 40-byte header, 12 bytes for the three colour masks, then 3 × 2 pixels of 4 bytes
  // each: 76 bytes with no row padding.
  ASSERT_EQ(size, 40u + 12u + 3u * 2u * 4u);
  auto* p = reinterpret_cast<const unsigned char*>(dib.data());
  EXPECT_EQ(U32(p), 40u);
  EXPECT_EQ(U32(p + 4), 3u);
  EXPECT_EQ(U32(p + 8), 2u);
  // Offset 14 holds the bit count and offset 16 the compression.
  EXPECT_EQ(p[14], 32);
  EXPECT_EQ(U32(p + 16), 3u);  // BI_BITFIELDS
  EXPECT_EQ(U32(p + 40), 0x00FF0000u);
  EXPECT_EQ(U32(p + 44), 0x0000FF00u);
  EXPECT_EQ(U32(p + 48), 0x000000FFu);
  // The last row in memory is the picture's top row: B, G, R, A.
  const unsigned char* top = p + 52 + 3 * 4;
  // Rows run bottom-up at 12 bytes each, so with two rows the top row begins after the first 12
  // pixel bytes.
  EXPECT_EQ(top[0], 50);
  EXPECT_EQ(top[1], 100);
  EXPECT_EQ(top[2], 200);

  // The same bytes put back give the same picture.
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  // Handing the copied DIB back must rebuild the same picture in Qt, top-left pixel included.
  EXPECT_NE(SetClipboardData(CF_DIB, Block(dib)), 0u);
  CloseClipboard();
  QImage back = QGuiApplication::clipboard()->image();
  ASSERT_EQ(back.size(), QSize(3, 2));
  EXPECT_EQ(back.pixel(0, 0), qRgb(200, 100, 50));
  EXPECT_EQ(back.pixel(2, 1), qRgb(10, 20, 30));
  // A block that is no picture is refused.
  ASSERT_TRUE(OpenClipboard(0));
  // Five bytes cannot hold the 40-byte header, so the call returns 0.
  EXPECT_EQ(SetClipboardData(CF_DIB, Block("short")), 0u);
  CloseClipboard();
}

// A freed local block reports size 0, and a freed global block can no longer be locked.
TEST(MemoryBlocks, LocalAndGlobalBlocksKnowTheirSize) {
  HLOCAL l = LocalAlloc(LMEM_ZEROINIT, 16);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(LocalSize(l), 16u);
  EXPECT_EQ(static_cast<unsigned char*>(l)[15], 0);
  EXPECT_EQ(LocalFree(l), nullptr);
  EXPECT_EQ(LocalSize(l), 0u);
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 5);
  EXPECT_EQ(GlobalSize(g), 5u);
  EXPECT_EQ(GlobalFree(g), 0u);
  EXPECT_EQ(GlobalLock(g), nullptr);
}

}  // namespace
