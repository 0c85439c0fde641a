/*
 * Checks the log writer and the stopwatch helpers against a throw-away program folder. Before each
 * test the fixture points the program folder at a temporary folder and sets a Chinese UTF-8
 * locale, and TearDown sets the folder back to the empty path. Each log test then reads log.txt
 * back whole and checks it by fixed byte offsets: a 23-byte header matched by kEntry, then the
 * message bytes, with the newest entry at the front. The stopwatch tests work on the global state
 * that CreateGlobals builds and FreeGlobals releases.
 */
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "core/program_state.h"
#include "core/stopwatch.h"
#include "platform/win32/module.h"
#include "test_support.h"

namespace {

// Reads the file as raw bytes. When the file cannot be opened, nothing is copied and the result is
// the empty string, which the unwritable-folder test relies on.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    // This has to happen before any WriteLog call, because the log file is placed in the program
    // folder; the temp path is handed over through WindowsPath.
    win32::SetProgramFolderForTesting(win32::WindowsPath(dir_.path()));
    // Kept in a member so the locale holds for the whole test.
    locale_ = std::make_unique<testing_support::ScopedLocale>("zh_CN.UTF-8");
  }
  // Clears the program folder so later suites do not write into this test's temporary folder after
  // it is gone.
  void TearDown() override { win32::SetProgramFolderForTesting(""); }
  std::string Log() { return ReadFile(dir_.path() + "/log.txt"); }

  testing_support::TempFolder dir_;
  std::unique_ptr<testing_support::ScopedLocale> locale_;
};

// CR LF, yyyy-MM-dd HH:mm:ss, two blanks, message.
const std::regex kEntry("\r\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ");

TEST_F(LogTest, FirstEntryCreatesTheFile) {
  WriteLog("当前专业版本：建筑");
  std::string log = Log();
  // The header takes 2 + 19 + 2 = 23 bytes and is followed by the message bytes, with nothing
  // after the message.
  ASSERT_EQ(log.size(), 2 + 19 + 2 + std::string("当前专业版本：建筑").size());
  EXPECT_TRUE(std::regex_match(log.substr(0, 23), kEntry));
  EXPECT_EQ(log.substr(23), "当前专业版本：建筑");
}

TEST_F(LogTest, NewestEntryComesFirst) {
  WriteLog("A");
  WriteLog("B");
  std::string log = Log();
  // Each entry is 23 header bytes plus a one-byte message, so 24 bytes. 'B' therefore sits at
  // offset 23 and 'A' at 24 + 23 = 47.
  ASSERT_EQ(log.size(), 2 * 24u);
  EXPECT_TRUE(std::regex_match(log.substr(0, 23), kEntry));
  EXPECT_EQ(log[23], 'B');
  EXPECT_TRUE(std::regex_match(log.substr(24, 23), kEntry));
  EXPECT_EQ(log[47], 'A');
}

TEST_F(LogTest, EmptyMessageAndLargeExistingLog) {
  // A 200000-byte body gets a letter every 97 bytes, so a shifted or cut copy cannot compare
  // equal.
  std::string old(200000, 'x');
  // Position i gets 'a' + i % 26. For example i = 97 gives 97 % 26 = 19, which is 't'.
  for (size_t i = 0; i < old.size(); i += 97) old[i] = static_cast<char>('a' + i % 26);
  std::ofstream(dir_.path() + "/log.txt", std::ios::binary) << old;
  WriteLog("");
  std::string log = Log();
  // An empty message still adds the 23-byte header, and it goes in front of the old contents.
  ASSERT_EQ(log.size(), old.size() + 23);
  EXPECT_TRUE(std::regex_match(log.substr(0, 23), kEntry));
  EXPECT_EQ(log.substr(23), old) << "the old log moves intact";
}

TEST_F(LogTest, UnwritableFolderLosesTheMessageQuietly) {
  if (geteuid() == 0) {
    // root writes anywhere: a folder that does not exist stands in.
    win32::SetProgramFolderForTesting(win32::WindowsPath(dir_.path() + "/missing/deeper"));
  } else {
    // Mode 0500 lets the owner read and enter the folder but not write to it, so log.txt cannot be
    // created.
    chmod(dir_.path().c_str(), 0500);
  }
  WriteLog("lost");
  // No file exists afterwards, so ReadFile returns the empty string. WriteLog must return normally
  // for the test to get this far.
  EXPECT_EQ(Log(), "");
}

TEST(Stopwatch, TextsOfElapsedTimes) {
  // 3723456.5 ms is 3600000 (1 h) + 120000 (2 min) + 3000 (3 s) + 456.5 ms. Parts that are zero
  // are left out, as 2000.0 shows.
  EXPECT_EQ(FormatElapsed(3723456.5), "1时2分3秒456.5毫秒");
  EXPECT_EQ(FormatElapsed(2000.0), "2秒");
  // The hour count wraps at a day: 25 hours shows as 1时.
  EXPECT_EQ(FormatElapsed(25 * 3600000.0), "1时");
  // Milliseconds are rounded to four decimals, so 0.12345678 becomes 0.1235.
  EXPECT_EQ(FormatElapsed(0.12345678), "0.1235毫秒");
  EXPECT_EQ(FormatElapsed(0.0), "");
}

TEST(Stopwatch, NamesRowsAndRestarts) {
  CreateGlobals();
  // Stopping a name that was never started gives the empty text.
  EXPECT_EQ(StopStopwatch("never"), "");
  StartStopwatch("");
  StartStopwatch("耗时");  // the same row as the empty name
  StartStopwatch("load");
  StartStopwatch("load");
  // Restarting load reuses its row, so the four starts leave only two rows.
  ASSERT_EQ(g_state->stopwatches.size(), 2u);
  EXPECT_EQ(g_state->stopwatches[0].name, "耗时");
  // A 2 ms sleep makes the elapsed time non-zero, so the stopped text has a millisecond part.
  usleep(2000);
  // The empty name reads the 耗时 row.
  std::string text = StopStopwatch("");
  EXPECT_NE(text.find("毫秒"), std::string::npos) << text;
  EXPECT_FALSE(StopStopwatch("load").empty());
  EXPECT_EQ(g_state->stopwatches.size(), 2u) << "rows stay after a stop";
  FreeGlobals();
}

}  // namespace
