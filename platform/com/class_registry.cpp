/*
 * Keeps a per-user map from class identifier to library path in a text file of "identifier=path"
 * lines, together with a per-process record kept by native::RememberProcessClass. Registration and
 * removal read the whole file, edit the list in memory and write it all back through a temporary
 * file and a rename. Lookups ask the process record first, then the file. Identifiers are trimmed
 * of spaces, tabs and CR and compare without regard to ASCII case.
 */
#include "class_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "process_classes.h"

namespace com {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset; with no HOME either, the folder is relative to the
  // working directory.
  if (xdg && *xdg) return std::string(xdg) + "/quillet";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/quillet";
}

bool SameClass(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Trim(std::string s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

Entries ReadEntries() {
  Entries entries;
  std::ifstream in(ClassRegistryPath());
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    // The '=' test comes first, so an empty line returns before line[0] is read; a missing file
    // gives no entries, and duplicates are kept in file order.
    if (eq == std::string::npos || line[0] == '#') continue;
    std::string id = Trim(line.substr(0, eq));
    if (!id.empty()) entries.emplace_back(id, Trim(line.substr(eq + 1)));
  }
  return entries;
}

bool MakeFolders(const std::string& folder) {
  // Each prefix ending at a '/' is created in turn, so "/a/b" makes "/a" then "/a/b"; starting at
  // 1 skips the root, and EEXIST counts as success.
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos == folder.size() || folder[pos] == '/') {
      std::string part = folder.substr(0, pos);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// Writes through a temporary file and a rename so that a reader never sees
// half a file and a failed write leaves the old one.
bool WriteEntries(const Entries& entries) {
  if (!MakeFolders(ConfigFolder())) return false;
  std::string path = ClassRegistryPath();
  // The process id keeps two processes from writing one temporary file.
  std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    if (!out) return false;
    out << "# class identifier = library file\n";
    for (const auto& [id, lib] : entries) out << id << '=' << lib << '\n';
    out.flush();
    if (!out) {
      out.close();
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string ClassRegistryPath() { return ConfigFolder() + "/classes.reg"; }

bool RegisterClassLibrary(std::string_view classId, std::string_view libraryPath) {
  std::string id = Trim(std::string(classId));
  std::string lib(libraryPath);
  // '=' or a newline in the identifier, or a newline in the path, would break the one-line format;
  // an '=' in the path is harmless because reading splits at the first one.
  if (id.empty() || id.find_first_of("=\n") != std::string::npos || lib.find('\n') != std::string::npos)
    return false;
  Entries entries = ReadEntries();
  bool replaced = false;
  // Every matching entry gets the new path, duplicates included, and each keeps its stored
  // spelling.
  for (auto& entry : entries) {
    if (SameClass(entry.first, id)) {
      entry.second = lib;
      replaced = true;
    }
  }
  if (!replaced) entries.emplace_back(id, lib);
  // Holds for this process (and the libraries it loads) also when the file
  // cannot be written, such as in a home folder without write access.
  native::RememberProcessClass(id, lib);
  return WriteEntries(entries);
}

bool UnregisterClassLibrary(std::string_view classId) {
  // The process record is cleared even when the file cannot be rewritten.
  native::RememberProcessClass(Trim(std::string(classId)), "");
  Entries entries = ReadEntries();
  Entries kept;
  for (auto& entry : entries)
    if (!SameClass(entry.first, Trim(std::string(classId)))) kept.push_back(entry);
  // Nothing matched, so the file is left untouched.
  if (kept.size() == entries.size()) return true;
  return WriteEntries(kept);
}

std::string FindClassLibrary(std::string_view classId) {
  std::string id = Trim(std::string(classId));
  std::string recorded;
  // The process record wins over the file.
  if (native::FindProcessClass(id, recorded)) return recorded;
  for (const auto& entry : ReadEntries())
    if (SameClass(entry.first, id)) return entry.second;
  return {};
}

}  // namespace com
