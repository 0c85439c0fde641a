/*
 * Writes each log entry at the start of log.txt in the program folder, so the file reads newest
 * first. WriteLog shifts all existing bytes toward the end by the entry's length, using the pread
 * and pwrite loops of ReadAll and WriteAll, then writes the entry into the freed space.
 */
#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/win32/module.h"

namespace {

// A write may be shorter than asked, so the loop goes on from where it stopped; a result of 0 or
// an error counts as failure.
bool WriteAll(int fd, const char* data, size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = pwrite(fd, data, size, at);
    if (n <= 0) return false;
    data += n, size -= static_cast<size_t>(n), at += n;
  }
  return true;
}

bool ReadAll(int fd, char* data, size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = pread(fd, data, size, at);
    if (n <= 0) return false;
    data += n, size -= static_cast<size_t>(n), at += n;
  }
  return true;
}

}  // namespace

void WriteLog(const GbkText& message) {
  std::string entry = "\r\n" + FormatDateTime(std::nullopt, 1, 0) + "  " + message;
  std::string path = win32::NativePath(win32::ProgramFolder() + "\\log.txt");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  off_t size = lseek(fd, 0, SEEK_END);
  const off_t shift = static_cast<off_t>(entry.size());
  // Newest first: move what is there toward the end, from the end backwards
  // in blocks, so that each byte is read and written once.
  constexpr off_t kBlock = 64 * 1024;
  std::vector<char> block(static_cast<size_t>(kBlock));
  // lseek gives -1 on failure, which leaves ok false so that nothing is written.
  bool ok = size >= 0;
  // For example, with 102400 bytes and a 30-byte entry, bytes 36864 to 102400 move first, then
  // bytes 0 to 36864. The destination lies above the source, so going backwards never overwrites
  // bytes that have not yet been read.
  for (off_t end = size; ok && end > 0;) {
    off_t start = end > kBlock ? end - kBlock : 0;
    size_t n = static_cast<size_t>(end - start);
    ok = ReadAll(fd, block.data(), n, start) && WriteAll(fd, block.data(), n, start + shift);
    end = start;
  }
  // The entry goes in only after every block has moved.
  if (ok) WriteAll(fd, entry.data(), entry.size(), 0);
  close(fd);
}
