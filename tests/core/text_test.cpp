/*
 * Checks the text helpers: date and time formatting under 24-hour and 12-hour locales, and
 * conversions between UTF-8, GBK and UTF-16 byte sets. It also covers small helpers for colours,
 * byte sets, pointers and the tick count. Each date test sets its locale with ScopedLocale first,
 * because the hour form follows GetLocaleTimeFlag. kWhen is one fixed moment, and the cases read
 * different styles and parts of it.
 */
#include "core/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"

namespace {

// 2020-04-20 13:05:09 as an OLE Automation date.
const double kWhen = 43941.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0;

TEST(FormatDateTime, StylesAndPartsUnderA24HourLocale) {
  testing_support::ScopedLocale zh("zh_CN.UTF-8");
  // Flag 1 marks a 24-hour locale, so the hour shows as 13.
  ASSERT_EQ(GetLocaleTimeFlag(), 1);
  struct Case {
    int style, part;
    const char* expected;  // GBK literal (this suite compiles as program code)
  } cases[] = {
      {1, 0, "2020-04-20 13:05:09"},
      {0, 1, "2020年04月20日"},
      {0, 0, "2020年04月20日 13时05分09秒"},
      {3, 0, "20200420130509"},
      {2, 2, "04/20"},
      {1, 4, "13:05"},
      {0, 5, "05分09秒"},
      {1, 3, "13:05:09"},
      {7, 0, "2020年04月20日 13时05分09秒"},  // unknown style counts as 0
      {1, 9, "2020-04-20 13:05:09"},        // unknown parts count as 0
      {1, -1, "2020-04-20 13:05:09"},
  };
  // Both sides are converted to UTF-8 so that a failure prints readable text.
  for (const Case& c : cases)
    EXPECT_EQ(GbkToUtf8(FormatDateTime(kWhen, c.style, c.part)), GbkToUtf8(c.expected))
        << "style " << c.style << " part " << c.part;
}

TEST(FormatDateTime, TwelveHourLocaleShowsNoMarker) {
  testing_support::ScopedLocale en("en_US.UTF-8");
  ASSERT_EQ(GetLocaleTimeFlag(), 0);
  // Under flag 0, 13:05 becomes 01:05 and no AM or PM text is added.
  EXPECT_EQ(FormatDateTime(kWhen, 1, 0), "2020-04-20 01:05:09");
  EXPECT_EQ(FormatDateTime(kWhen, 1, 4), "01:05");
}

TEST(FormatDateTime, PatternsInvalidDatesAndShortPictures) {
  testing_support::ScopedLocale zh("zh_CN.UTF-8");
  // 1e9 days is far outside any valid date, so the text is empty.
  EXPECT_EQ(FormatDateTime(1e9, 1, 0), "");
  EXPECT_EQ(FormatDateTimeWithPatterns(-1e9, "yyyy"), "");
  EXPECT_EQ(FormatDateTimeWithPatterns(kWhen, "dd", "hh"), "") << "pictures of 1 or 2 bytes format nothing";
  EXPECT_EQ(GbkToUtf8(FormatDateTimeWithPatterns(kWhen, "yyyy-M-d dddd", "", true)),
            GbkToUtf8("2020-4-20 星期一"));
  EXPECT_EQ(FormatDateTimeWithPatterns(kWhen, "", "hh:mm", true), "13:05");
  // Style 3 with part 1 gives the date part in the yyyyMMdd form, as 20200420 from the first test
  // shows, which is 8 bytes.
  EXPECT_EQ(FormatDateTime(std::nullopt, 3, 1).size(), 8u) << "omitted date means now";
}

TEST(Conversions, RoundTripsUnmappableAndEmpty) {
  // The escaped bytes are the UTF-8 form of the GBK literal checked below.
  const std::string utf8 = "\xE5\xBB\xBA\xE7\xAD\x91 16G101-1";
  GbkText gbk = Utf8ToGbk(utf8);
  EXPECT_EQ(gbk, "建筑 16G101-1");
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  // A four-byte UTF-8 character with no GBK form becomes a single '?'.
  EXPECT_EQ(Utf8ToGbk("\xF0\x9F\x98\x80"), "?");
  EXPECT_EQ(Utf8ToGbk(""), "");
  EXPECT_EQ(GbkToUtf8(""), "");
  EXPECT_EQ(Utf8ToGbk(std::string("ab\0cd", 5)), "ab") << "up to the terminating zero";

  ByteSet wide = MultiByteToUtf16(utf8);
  // 12 UTF-16 units: 2 Chinese characters, 1 blank, the 8 ASCII characters of 16G101-1 and the
  // terminator, at 2 bytes each, make 24 bytes.
  ASSERT_EQ(wide.size(), (2 + 1 + 8 + 1) * 2u) << "terminator included";
  EXPECT_EQ(Utf16ToMultiByte(wide), gbk);
  // Code page 65001 makes the output UTF-8 instead of GBK.
  EXPECT_EQ(Utf16ToMultiByte(wide, 65001), utf8);
  // Even the empty text yields the two-byte terminator.
  EXPECT_EQ(MultiByteToUtf16(""), ByteSet(2, '\0'));
}

TEST(Conversions, ThroughTheUiKit) {
  int length = -1;
  ByteSet wide = AnsiToUtf16("建筑图集", &length);
  // length counts UTF-16 units including the terminator: four characters plus one is 5, which is
  // 10 bytes.
  EXPECT_EQ(length, 5);
  EXPECT_EQ(wide.size(), 10u);
  EXPECT_EQ(std::u16string(WideText(wide)), u"建筑图集");
  EXPECT_EQ(Utf16ToAnsi(wide), "建筑图集");
  EXPECT_EQ(AnsiToUtf16("", &length), ByteSet(2, '\0'));
  EXPECT_EQ(length, 1);
  EXPECT_EQ(Utf16ToAnsi(ByteSet()), "");
  std::u16string emoji = u"a\U0001F600";
  // The surrogate pair becomes one '?', and the trailing zero unit ends the text.
  EXPECT_EQ(Utf16ToAnsi(ByteSet(reinterpret_cast<const char*>(emoji.c_str()), (emoji.size() + 1) * 2)), "a?");
}

TEST(SmallHelpers, ColoursBytesAndPointers) {
  // Each part keeps only its low byte: 300 is 0x12C, so red becomes 0x2C = 44. Red is the lowest
  // byte, as 0x030201 shows.
  EXPECT_EQ(MakeRgb(300, 0, 0), 44u);
  EXPECT_EQ(MakeRgb(0, 0, 0), 0u);
  EXPECT_EQ(MakeRgb(1, 2, 3), 0x030201u);
  // Only the zeros at the end are cut; the zero between A and B stays.
  EXPECT_EQ(TrimTrailingZeroBytes(ByteSet("A\0B\0\0", 5)), ByteSet("A\0B", 3));
  EXPECT_EQ(TrimTrailingZeroBytes(ByteSet(4, '\0')), "");
  EXPECT_EQ(TrimTrailingZeroBytes(""), "");
  ByteSet bytes = "xyz";
  EXPECT_EQ(ByteSetDataPointer(&bytes), bytes.data());
  EXPECT_EQ(ByteSetDataPointer(nullptr), nullptr);
  EXPECT_EQ(AllocByteSet(3), ByteSet(3, '\0'));
  // A negative size gives the empty set.
  EXPECT_EQ(AllocByteSet(-1), "");
  // The tick count wraps after 24.8 days of uptime: only differences count.
  const int32_t before = TickMilliseconds();
  usleep(20000);
  const uint32_t passed = static_cast<uint32_t>(TickMilliseconds()) - static_cast<uint32_t>(before);
  EXPECT_GE(passed, 20u);
  // The 20 ms sleep gives the lower bound, and 60000 ms is a loose upper bound.
  EXPECT_LT(passed, 60000u);
}

}  // namespace
