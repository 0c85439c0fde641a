// A built program run as its user runs it: copied with the files it loads
// into a folder of its own and started there as a child process.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Copies files (the program first) from the build's program folder into
// folder and starts the program there, with its settings below folder, its
// standard error in folder/stderr.txt and environment set on top.
inline pid_t StartProgram(const std::string& programDir, const std::string& folder,
                          const std::vector<std::string>& files,
                          const std::vector<std::pair<std::string, std::string>>& environment) {
  for (const std::string& file : files)
    std::filesystem::copy(programDir + "/" + file, folder + "/" + file);
  pid_t child = fork();
  if (child == 0) {
    chdir(folder.c_str());
    int err = open((folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const std::string program = folder + "/" + files.front();
    execl(program.c_str(), files.front().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// The exit status (128 for a signal), or -1 when the program still runs
// after the wait.
inline int WaitForExit(pid_t child, int seconds) {
  int status = 0;
  for (int i = 0; i < seconds * 20; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    usleep(50000);
  }
  return -1;
}

// Runs one test of this test program again in a child process, with
// name=value added to its environment (a "second start" of the program the
// test drives); true when that test passed.
inline bool RunTestAgain(const std::string& testName, const std::string& environmentEntry) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=" + testName;
  std::string entry = environmentEntry;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(entry.data());
  env.push_back(nullptr);
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = fork();
  if (child == 0) {
    execve(self.c_str(), argv, env.data());
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support
