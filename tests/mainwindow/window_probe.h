// What the window tests read from the widgets behind kit handles and the
// fake windows they make (its own file: Qt's headers do not build with the
// program's GBK literals).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

// The value of the slider behind a kit element (-1 when it is none).
int SliderValue(uint32_t element);
// The style sheet of the widget behind a kit element.
std::string StyleSheetOf(uint32_t element);
// Runs the UI's pending events once.
void ProcessUiEvents();

// A top-level window with a UTF-8 title and `children` registered child
// windows; geometries relative to the parent (children) or the screen.
class FakeWindow {
 public:
  FakeWindow(const char* utf8Title, int children);
  ~FakeWindow();
  uint32_t Handle() const;
  Box Geometry() const;
  Box ChildGeometry(int index) const;

 private:
  struct Parts;
  Parts* parts_;
};
