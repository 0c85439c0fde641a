/*
 * Checks the class registry, which maps class identifiers to library paths and keeps them in the
 * file at ClassRegistryPath. Lookups ignore case, registering again replaces the path, and
 * removing an unknown class succeeds. Entries that would break the file's key=value lines are
 * refused, and a registration that cannot be written still holds in memory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "class_registry.h"

TEST(ClassRegistry, RecordsReplacesAndRemovesClasses) {
  // An unknown class gives an empty path, not an error.
  EXPECT_EQ(com::FindClassLibrary("{AAAA-1}"), "");
  ASSERT_TRUE(com::RegisterClassLibrary("{AAAA-1}", "/opt/a.ocx"));
  ASSERT_TRUE(com::RegisterClassLibrary("{BBBB-2}", "/opt/b b/b.ocx"));
  // Class identifiers compare without regard to case, as CLSIDs do.
  EXPECT_EQ(com::FindClassLibrary("{aaaa-1}"), "/opt/a.ocx");
  // A differently cased identifier replaces the existing entry rather than adding a second one.
  ASSERT_TRUE(com::RegisterClassLibrary("{aaaa-1}", "/opt/new.ocx"));
  EXPECT_EQ(com::FindClassLibrary("{AAAA-1}"), "/opt/new.ocx");
  EXPECT_EQ(com::FindClassLibrary("{BBBB-2}"), "/opt/b b/b.ocx");
  ASSERT_TRUE(com::UnregisterClassLibrary("{AAAA-1}"));
  EXPECT_EQ(com::FindClassLibrary("{AAAA-1}"), "");
  EXPECT_EQ(com::FindClassLibrary("{BBBB-2}"), "/opt/b b/b.ocx");
  // Removing a class that was never registered still counts as success.
  EXPECT_TRUE(com::UnregisterClassLibrary("{never}"));
}

TEST(ClassRegistry, RefusesEntriesThatWouldBreakTheFile) {
  EXPECT_FALSE(com::RegisterClassLibrary("", "/x"));
  // An "=" in the identifier, or a line break in the path, would make the stored line read back
  // differently; the next line shows that the path's second line would otherwise register {D}.
  EXPECT_FALSE(com::RegisterClassLibrary("{a=b}", "/x"));
  EXPECT_FALSE(com::RegisterClassLibrary("{C}", "/x\n{D}=/y"));
  EXPECT_EQ(com::FindClassLibrary("{D}"), "");
}

TEST(ClassRegistry, IgnoresCommentsAndMalformedLines) {
  ASSERT_TRUE(com::RegisterClassLibrary("{KEEP}", "/k.ocx"));
  {
    // Written straight into the file, to see that lookups skip a commented line and a line with no
    // "=".
    std::ofstream out(com::ClassRegistryPath(), std::ios::app);
    out << "# {X}=/commented\nno separator here\n";
  }
  EXPECT_EQ(com::FindClassLibrary("{X}"), "");
  EXPECT_EQ(com::FindClassLibrary("{KEEP}"), "/k.ocx");
}

// Without a writable configuration folder the file cannot be written: the
// registration fails, yet holds for this process, whose control then still
// opens; other processes do not see it.
TEST(ClassRegistry, UnwritableFolderStillRegistersForThisProcess) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  // Folders cannot be created under /proc, so the registry file cannot be written.
  setenv("XDG_CONFIG_HOME", "/proc/no-such-folder", 1);
  EXPECT_FALSE(com::RegisterClassLibrary("{CCCC-3}", "/opt/c.ocx"));
  EXPECT_EQ(com::FindClassLibrary("{cccc-3}"), "/opt/c.ocx");
  EXPECT_FALSE(std::ifstream(com::ClassRegistryPath()).good());
  com::UnregisterClassLibrary("{CCCC-3}");
  EXPECT_EQ(com::FindClassLibrary("{CCCC-3}"), "");
  // Restores the variable so later tests use the real configuration folder.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}
