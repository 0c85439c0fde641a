/*
 * Drives AxHost against the echo control. Each test registers the echo class's library, builds a
 * parent widget with a native handle, creates the control in a child window, and then calls
 * members, binds events or tears the control down. Results are compared as the texts the echo
 * control builds from what it received, so a test sees the type letter and value each argument
 * arrived with. Texts cross the host in GBK, so they are turned into UTF-8 through Utf8 before
 * they are compared with the expectations.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "axhost.h"
#include "class_registry.h"
#include "gbk_text.h"
#include "native_window.h"

namespace {

// Must equal the identifier that echo_control.cpp's AxGetControlClass accepts, or no control class
// is found.
constexpr const char* kEchoClass = "{ECHO-0001}";

std::string Gbk(std::u16string_view s) { return axhost::Utf16ToGbk(s); }
// Goes through UTF-16 because the host's converters only go between GBK and UTF-16; the result
// matches the UTF-8 wire strings written in the cases below.
std::string Utf8(const std::string& gbk) {
  std::u16string u = axhost::GbkToUtf16(gbk);
  return QString::fromUtf16(u.data(), u.size()).toStdString();
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered before each test, so a test that replaces or removes classes cannot leave later
    // tests without the echo control.
    ASSERT_TRUE(com::RegisterClassLibrary(kEchoClass, ECHO_CONTROL_PATH));
    parent_ = std::make_unique<QWidget>();
    // The host takes native handles rather than widgets, so the parent is registered to get one.
    parentHandle_ = native::RegisterWindow(parent_.get());
  }
  std::unique_ptr<QWidget> parent_;
  HWND parentHandle_ = 0;
};

TEST_F(HostTest, CreatesTheControlInAChildWindowTitledWithTheClass) {
  AxHost host;
  // The four numbers after the class are x, y, width and height, as the geometry check below
  // shows.
  HWND window = host.CreateControlWindow(parentHandle_, kEchoClass, 5, 6, 200, 100, 0);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(host.HasControl()) << host.LastError();
  QWidget* w = native::WindowWidget(window);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parentWidget(), parent_.get());
  EXPECT_EQ(w->windowTitle().toStdString(), kEchoClass);
  EXPECT_EQ(w->geometry(), QRect(5, 6, 200, 100));
  host.Destroy();
  EXPECT_FALSE(host.HasControl());
  // Destroy also removes the child window: its handle no longer maps to a widget.
  EXPECT_EQ(native::WindowWidget(window), nullptr);
}

TEST_F(HostTest, WithoutAControlEverythingIsEmptyAndHarmless) {
  AxHost never;
  // With no control, Invoke gives an empty variant and BindEvent fails.
  EXPECT_TRUE(never.Invoke(1, AxHost::kMethod, "0I", {AxVariant::FromInt(1)}).IsEmpty());
  EXPECT_FALSE(never.BindEvent(7, [](intptr_t, std::vector<AxVariant>&) {}, 0));

  AxHost unregistered;
  HWND window = unregistered.CreateControlWindow(parentHandle_, "{NOT-REGISTERED}", 0, 0, 10, 10, 0);
  EXPECT_NE(window, 0u);  // the host window exists, empty
  EXPECT_FALSE(unregistered.HasControl());
  EXPECT_TRUE(unregistered.Invoke(3, AxHost::kPropertyGet, "").IsEmpty());

  ASSERT_TRUE(com::RegisterClassLibrary("{MISSING-FILE}", "/nonexistent/lib.ocx"));
  AxHost missing;
  missing.CreateControlWindow(parentHandle_, "{MISSING-FILE}", 0, 0, 10, 10, 0);
  EXPECT_FALSE(missing.HasControl());
  // A class whose library file is missing still leaves a reason in LastError.
  EXPECT_FALSE(missing.LastError().empty());

  AxHost noParent;
  // 0xDEAD is no registered window, so no host window is made and 0 comes back.
  EXPECT_EQ(noParent.CreateControlWindow(0xDEAD, kEchoClass, 0, 0, 10, 10, 0), 0u);
}

TEST_F(HostTest, ConvertsArgumentsToTheSignatureTypes) {
  AxHost host;
  host.CreateControlWindow(parentHandle_, kEchoClass, 0, 0, 10, 10, 0);
  // The signature's first digit says how the argument goes (0 by value, 1 by reference, 2
  // optional) and its letter gives the target type. For example, 300 sent as B shows as 44 (300 −
  // 256), and 70000 sent as S shows as 4464 (70000 − 65536). A missing optional argument arrives
  // as the error code 2147614724.
  struct Case {
    const char* signature;
    AxVariant value;
    std::string wire;  // as the echo control describes it (UTF-8)
  } cases[] = {
      {"0B", AxVariant::FromInt(300), "B:44"},
      {"0S", AxVariant::FromInt(70000), "S:4464"},
      {"0I", AxVariant::FromText("123"), "I:123"},
      {"0L", AxVariant::FromInt(1ll << 40), "L:1099511627776"},
      {"0F", AxVariant::FromReal(1.5), "F:1.500000"},
      {"0D", AxVariant::FromInt(2), "D:2.000000"},
      {"0d", AxVariant::FromReal(45000.25), "d:45000.250000"},
      {"0b", AxVariant::FromBool(true), "b:-1"},
      {"0b", AxVariant::FromInt(0), "b:0"},
      {"0T", AxVariant::FromText(Gbk(u"图集 A")), "T:图集 A"},
      {"0T", AxVariant::FromInt(42), "T:42"},
      {"0Z", AxVariant::FromBytes(std::string("\0\1\2", 3)), "Z:3"},
      {"0V", AxVariant::FromInt(9, AxVariant::Type::Short), "S:9"},
      {"2I", AxVariant::Missing(), "E:2147614724"},
  };
  for (const Case& c : cases) {
    std::vector<AxVariant> args{c.value};
    AxVariant r = host.Invoke(1, AxHost::kMethod, c.signature, args);
    EXPECT_EQ(Utf8(r.ToText()), c.wire) << c.signature;
  }
  // Optional arguments left off the end go over as "parameter not found".
  AxVariant r = host.Invoke(1, AxHost::kMethod, "0I2T3b", {AxVariant::FromInt(1)});
  EXPECT_EQ(r.ToText(), "I:1|E:2147614724|E:2147614724");
  // Characters outside GBK keep their four-byte form and come back whole.
  const std::u16string wide = u"a\u0e01\u4e2d\U0001F600b\u2713";
  EXPECT_EQ(axhost::GbkToUtf16(axhost::Utf16ToGbk(wide)), wide);
}

TEST_F(HostTest, ByReferenceArgumentsAreWrittenBack) {
  AxHost host;
  host.CreateControlWindow(parentHandle_, kEchoClass, 0, 0, 10, 10, 0);
  std::vector<AxVariant> args{AxVariant::FromInt(21), AxVariant::FromText(Gbk(u"中")), AxVariant::FromBool(false),
                              AxVariant::FromInt(5)};
  // The first three arguments go by reference. The echo control doubles integers, appends "!" to
  // texts and flips logicals, so 21 becomes 42, 中 becomes 中!, and false becomes true.
  AxVariant r = host.Invoke(1, AxHost::kMethod, "1I1T1b0I", args);
  EXPECT_EQ(Utf8(r.ToText()), "I&:21|T&:中|b&:0|I:5");
  EXPECT_EQ(args[0].ToInt(), 42);
  EXPECT_EQ(Utf8(args[1].ToText()), "中!");
  EXPECT_TRUE(args[2].ToBool());
  EXPECT_EQ(args[3].ToInt(), 5);  // by value: untouched
}

TEST_F(HostTest, ResultsAndFailedCalls) {
  AxHost host;
  host.CreateControlWindow(parentHandle_, kEchoClass, 0, 0, 10, 10, 0);
  // Member 3 is a property that the echo control answers with a logical true; it must keep its
  // Bool type rather than become an integer.
  AxVariant b = host.Invoke(3, AxHost::kPropertyGet, "");
  EXPECT_EQ(b.type, AxVariant::Type::Bool);
  EXPECT_TRUE(b.ToBool());
  // Member 99 does not exist: the call gives an empty variant, and LastResult keeps the failure
  // code.
  EXPECT_TRUE(host.Invoke(99, AxHost::kMethod, "").IsEmpty());
  EXPECT_NE(host.LastResult(), 0);
}

// Filled by the event handler below, which captures nothing; the bound user value 77 is what tells
// calls apart.
std::vector<std::string> g_eventTexts;

TEST_F(HostTest, EventsReachTheBoundHandlerAndHandBackLogicals) {
  AxHost host;
  host.CreateControlWindow(parentHandle_, kEchoClass, 0, 0, 10, 10, 0);
  // The echo control declares a signature only for event 7, so binding event 8 fails.
  EXPECT_FALSE(host.BindEvent(8, [](intptr_t, std::vector<AxVariant>&) {}, 0));
  // Not bound yet: the control sees its by-reference logical unchanged.
  EXPECT_EQ(host.Invoke(2, AxHost::kMethod, "").ToInt(), 0);
  // args[0] is the by-reference logical and args[1] the text. The handler's 5 reaches the control
  // as -1, and 77 comes back as the handler's user value.
  ASSERT_TRUE(host.BindEvent(
      7,
      [](intptr_t user, std::vector<AxVariant>& args) {
        g_eventTexts.push_back(std::to_string(user) + ":" + Utf8(args.at(1).ToText()));
        args[0] = AxVariant::FromInt(5);  // any non-zero value
      },
      77));
  EXPECT_EQ(host.Invoke(2, AxHost::kMethod, "").ToInt(), -1);  // VARIANT_TRUE
  ASSERT_EQ(g_eventTexts.size(), 1u);
  EXPECT_EQ(g_eventTexts[0], "77:中文 text");
}

}  // namespace
