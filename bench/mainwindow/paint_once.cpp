#include <QPixmap>
#include <QWidget>
#include <cstdint>

#include "platform/xcgui/xcgui_testing.h"

void PaintOnce(uint32_t window) {
  if (QWidget* widget = XCT_Widget(window)) widget->grab();
}
