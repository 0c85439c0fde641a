/*
 * Creates one QApplication on first use, with static arguments that outlive it.
 */
#pragma once
#include <QApplication>

inline void EnsureTestApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "win32_ui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}
