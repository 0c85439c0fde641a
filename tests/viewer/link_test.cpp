// Links out of a document (links.pdf of scripts/make_hostile_pdfs.py): web
// addresses open as they are; anything else is asked first with the whole
// target shown, and a program or desktop entry is never opened.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>

#include "viewer_host_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kZoom = 5;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LinkTest : public ViewerHostTest {
 protected:
  // links.pdf beside a desktop entry, a script, a text file and a desktop
  // entry under a text file's name.
  void SetUp() override {
    ViewerHostTest::SetUp();
    fs::copy_file(std::string(HOSTILE_PDFS) + "/links.pdf", TempPath("links.pdf"));
    std::ofstream(TempPath("tool.desktop")) << "[Desktop Entry]\nType=Application\nExec=touch ran\n";
    std::ofstream(TempPath("run.sh")) << "#!/bin/sh\ntouch ran\n";
    fs::permissions(TempPath("run.sh"), fs::perms::owner_exec, fs::perm_options::add);
    std::ofstream(TempPath("notes.txt")) << "notes\n";
    std::ofstream(TempPath("renamed.txt")) << "[Desktop Entry]\nType=Application\nExec=touch ran\n";
    Open(TempPath("links.pdf"));
    Put(kZoom, "0I", AxVariant::FromInt(2));  // fit width
  }
  // Clicks link i (0-based) of the page, as laid out by the fixture script.
  void ClickLink(int i) {
    auto* view = static_cast<QAbstractScrollArea*>(PageView());
    QWidget* viewport = view->viewport();
    double scale = (viewport->width() - 16) / 595.0;
    QPointF at(8 + 100 * scale, 4 + (842 - 710 + 50 * i) * scale);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
  }
};

TEST_F(LinkTest, WebLinksOpenOthersAreAskedProgramsNever) {
  struct Case {
    int link;
    const char* answer;  // to the question, "" when none is expected
    const char* target;  // shown in full in the question
    const char* opened;  // what reaches the desktop opener, "" for nothing
    bool refused;
  } cases[] = {
      {4, "", "", "https://example.org/ok", false},
      {0, "yes", "file:tool.desktop", "", true},
      {3, "yes", "file:run.sh", "", true},
      {5, "yes", "file:renamed.txt", "", true},  // a desktop entry by content
      {1, "yes", "file:notes.txt", "notes.txt", false},
      {1, "<cancel>", "file:notes.txt", "", false},
      {2, "yes", "ftp://example.org/drawings/a.pdf", "ftp://example.org/drawings/a.pdf", false},
      {6, "", "", "mailto:a@example.org?subject=Hi", false},  // without the files to attach
  };
  for (const Case& c : cases) {
    size_t asked = DialogTexts("openlink").size(), opened = DialogTexts("openurl").size(),
           refused = DialogTexts("linkrefused").size();
    if (*c.answer) Answer("openlink", {c.answer});
    ClearEvents();
    ClickLink(c.link);
    ASSERT_EQ(CountOf(16), 1) << c.link;
    std::vector<std::string> questions = DialogTexts("openlink");
    if (*c.answer) {
      ASSERT_EQ(questions.size(), asked + 1) << c.target;
      EXPECT_TRUE(Contains(questions.back(), c.target)) << questions.back();
    } else {
      EXPECT_EQ(questions.size(), asked) << "web links are not asked";
    }
    std::vector<std::string> urls = DialogTexts("openurl");
    if (*c.opened) {
      ASSERT_EQ(urls.size(), opened + 1) << c.target;
      EXPECT_TRUE(Contains(urls.back(), c.opened)) << urls.back();
      EXPECT_FALSE(Contains(urls.back(), "ttach")) << urls.back();
    } else {
      EXPECT_EQ(urls.size(), opened) << c.target << " was opened";
    }
    EXPECT_EQ(DialogTexts("linkrefused").size(), refused + (c.refused ? 1 : 0)) << c.target;
  }
  EXPECT_FALSE(fs::exists(TempPath("ran")));
}

}  // namespace
