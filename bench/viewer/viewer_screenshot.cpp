// Opens a PDF in the viewer control and saves a picture of the window.
#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "viewer_host.h"

int main(int argc, char** argv) {
  // Usage mistakes exit with 2, failures with 1.
  if (argc < 3) {
    std::fprintf(stderr, "usage: viewer_screenshot file.pdf picture.png [zoom] [page from 0] [side panel]\n");
    return 2;
  }
  QApplication app(argc, argv);
  ViewerWindow viewer;
  if (!viewer.Create(1000, 760)) {
    std::fprintf(stderr, "the viewer control could not be created: %s\n", viewer.host.LastError().c_str());
    return 1;
  }
  viewer.Open(argv[1]);
  // Zoom, page from 0 and side panel are applied in that order, each only when its argument is
  // given.
  if (argc > 3) viewer.host.Invoke(5, AxHost::kPropertyPut, "0I", {AxVariant::FromInt(std::atoi(argv[3]))});
  if (argc > 4) viewer.host.Invoke(3, AxHost::kPropertyPut, "0I", {AxVariant::FromInt(std::atoi(argv[4]))});
  if (argc > 5) viewer.host.Invoke(123, AxHost::kMethod, "0T", {AxVariant::FromText(argv[5])});
  // Twenty event-loop passes let these calls take effect before the wait; one more pass after it
  // paints what was drawn.
  for (int i = 0; i < 20; ++i) app.processEvents();
  if (viewer.WaitRendered() < 0) std::fprintf(stderr, "rendering timed out\n");
  app.processEvents();
  // QPixmap::save picks the picture format from the file name's suffix.
  if (!viewer.main->grab().save(QString::fromLocal8Bit(argv[2]))) return 1;
  return 0;
}
