#include "process_classes.h"

#include <mutex>
#include <utility>
#include <vector>

#include <QString>

namespace native {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::pair<std::string, std::string>>& Classes() {
  static std::vector<std::pair<std::string, std::string>> classes;
  return classes;
}

bool SameClass(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

void RememberProcessClass(const std::string& classId, const std::string& libraryPath) {
  std::lock_guard<std::mutex> hold(Lock());
  for (auto& entry : Classes()) {
    if (SameClass(entry.first, classId)) {
      entry.second = libraryPath;
      return;
    }
  }
  Classes().emplace_back(classId, libraryPath);
}

bool FindProcessClass(const std::string& classId, std::string& libraryPath) {
  std::lock_guard<std::mutex> hold(Lock());
  for (const auto& entry : Classes()) {
    if (SameClass(entry.first, classId)) {
      libraryPath = entry.second;
      return true;
    }
  }
  return false;
}

}  // namespace native
