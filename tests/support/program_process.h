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

}  // namespace testing_support
