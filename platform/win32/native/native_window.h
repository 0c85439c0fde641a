// Native window handles of this process.
//
// Every top-level or child window that Windows code would know by an HWND
// (kit windows, the viewer's host windows, message boxes) is a QWidget here.
// This small shared library is the one table that maps the 32-bit handle
// values to their widgets, so that the program, XCGUI.dll and
// MorvaneCore.ocx all see the same handles.
#pragma once
#include <cstdint>

class QWidget;

namespace native {

// Gives the widget a handle (the same one on every call) and forgets it when
// the widget is destroyed.
uint32_t RegisterWindow(QWidget* widget);

// The widget of a handle, or nullptr for 0, an unknown or a destroyed one.
QWidget* WindowWidget(uint32_t handle);

// The handle of a widget, or 0 when it has none.
uint32_t WindowHandle(const QWidget* widget);

}  // namespace native
