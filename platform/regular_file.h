// Reading a file that the program takes whole (a workbook): only a regular
// file, opened so that a FIFO cannot block the open, and never more than a
// limit. Shared by the workbook library, which must not link the program's
// libraries, and the components that look at a file's first bytes: header
// only.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace regular_file {

enum class Result { kOk, kMissing, kNotRegular, kTooLarge, kUnreadable };

// What a failed read tells its user.
inline const char* Message(Result r) {
  switch (r) {
    case Result::kOk: return "ok";
    case Result::kMissing: return "file not found";
    case Result::kNotRegular: return "not a regular file";
    case Result::kTooLarge: return "file too large";
    default: return "file can't be read";
  }
}

// Reads at most maxBytes of the file at nativePath into out. With
// wholeFile, a file larger than maxBytes fails (kTooLarge); without, its
// first maxBytes are read. A FIFO, a device or a folder fails
// (kNotRegular) without blocking and without reading.
inline Result Read(const std::string& nativePath, size_t maxBytes, std::string& out, bool wholeFile = true) {
  out.clear();
  int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Result::kMissing : Result::kUnreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Result::kNotRegular;
  }
  size_t size = static_cast<size_t>(st.st_size);
  if (wholeFile && size > maxBytes) {
    ::close(fd);
    return Result::kTooLarge;
  }
  // Clear O_NONBLOCK again: a regular file reads the same either way.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size_t want = size < maxBytes ? size : maxBytes;
  out.reserve(want);
  char buffer[65536];
  Result result = Result::kOk;
  // The size can change while reading: never past the limit.
  while (out.size() < maxBytes) {
    size_t chunk = maxBytes - out.size() < sizeof buffer ? maxBytes - out.size() : sizeof buffer;
    ssize_t n = ::read(fd, buffer, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = Result::kUnreadable;
      break;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  if (result == Result::kOk && wholeFile && out.size() >= maxBytes) {
    char extra;
    if (::read(fd, &extra, 1) > 0) result = Result::kTooLarge;
  }
  ::close(fd);
  if (result != Result::kOk) out.clear();
  return result;
}

}  // namespace regular_file
