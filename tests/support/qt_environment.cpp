// One QApplication for the whole test program, and a private class
// registry: XDG_CONFIG_HOME points into a fresh temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <string>

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char folder[] = "/tmp/quillet-qt-test-XXXXXX";
    if (mkdtemp(folder)) {
      folder_ = folder;
      setenv("XDG_CONFIG_HOME", folder, 1);
    }
    static int argc = 1;
    static char name[] = "quillet-tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }

 private:
  QApplication* app_ = nullptr;
  std::string folder_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
