// Answers and records what the program would show the user: message boxes,
// file dialogs and what it asks the desktop to open.
#pragma once
#include <string>
#include <vector>

#include "platform/win32/file_dialogs.h"
#include "platform/win32/message_box.h"
#include "platform/win32/shell.h"

namespace testing_support {

struct UiRecorder {
  std::vector<win32::MessageBoxRecord> boxes;
  std::vector<std::string> opened;  // URLs (file:// for paths)
  std::vector<win32::FileDialogRecord> fileDialogs;
  win32::FileDialogAnswer fileAnswer;  // nullopt: the dialog is cancelled
  int boxAnswer = IDOK;

  void Install() {
    win32::SetMessageBoxAnswerForTesting([this](const win32::MessageBoxRecord& r) {
      boxes.push_back(r);
      return boxAnswer;
    });
    win32::SetShellOpenForTesting([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
    win32::SetFileDialogAnswerForTesting([this](const win32::FileDialogRecord& r) {
      fileDialogs.push_back(r);
      return fileAnswer;
    });
  }
  void Uninstall() {
    win32::SetMessageBoxAnswerForTesting(nullptr);
    win32::SetShellOpenForTesting(nullptr);
    win32::SetFileDialogAnswerForTesting(nullptr);
  }
  void Clear() {
    boxes.clear();
    opened.clear();
    fileDialogs.clear();
    fileAnswer.reset();
    boxAnswer = IDOK;
  }
};

}  // namespace testing_support
