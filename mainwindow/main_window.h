// The main window: build-up, registrations, the UI loop and the dialog
// pattern every modal dialog follows.
#pragma once
#include <vector>

#include "core/text.h"
#include "mainwindow/ui_resources.h"
#include "platform/xcgui/xcgui_import.h"

// Steps 1 to 23: everything up to the UI loop, leaving the window shown.
void ShowMainWindow();
// ShowMainWindow, then the UI loop until the window closes, then the kit ends.
void BuildMainWindow();

// The steps of the build-up, each callable on its own (tests and the
// HVAC/power build's window use them): the kit, resources, main.xml and the
// viewer control; the catalog tree; the outline tree and the clock text;
// the viewer set up (default document), date strip, status hint, window shown.
void LoadMainWindowLayout();
// The catalog tree's look, item templates, adapter and columns (both
// editions); BuildCatalogTree goes on to fill it.
void SetUpCatalogTree();
void BuildCatalogTree();
void SetUpOutlineTreeAndClock();
void SetUpViewerAndShowWindow();
// What the editions' main windows differ in when their handlers are
// registered: the HVAC/power build has seven tabs (166 and 167 left out), its
// own tab handler and no resource search (168, 169, 170 left out).
struct WindowVariant {
  std::vector<int> tabButtons{46, 47, 48, 49, 50, 166, 51, 52};
  std::vector<int> tabPanels{53, 54, 55, 56, 57, 167, 58, 59};
  int (*selectTabClick)(HELE element, BOOL* handled) = nullptr;  // nullptr: SelectTabClick
  bool resourceSearch = true;
};
void RegisterMainWindowEvents(const WindowVariant& variant = WindowVariant());
void SetVersionTexts();
