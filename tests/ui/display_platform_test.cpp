// The window system the application starts on, and what the user is told when there is none.

#include "ui/display_platform.hpp"

#include <gtest/gtest.h>

#include <QStringList>

namespace vantel {
namespace {

using DisplayPlatform::Session;
using DisplayPlatform::WindowSystem;

const WindowSystem absent{};
const WindowSystem working{QStringLiteral("wayland-0"), true, true};
const WindowSystem workingX{QStringLiteral(":0"), true, true};
const WindowSystem noPlugin{QStringLiteral("wayland-0"), false, false};
const WindowSystem noServer{QStringLiteral(":7"), true, false};

TEST(DisplayPlatformTest, WaylandFirstThenX11ThenWhatIsMissing) {
  struct Case {
    const char* name;
    Session session;
    QByteArray platforms;
    QStringList problemMentions;
  };
  const Case cases[] = {
      {"a Wayland session with XWayland keeps X11 as the fallback", {working, workingX}, "wayland;xcb", {}},
      {"Wayland alone", {working, absent}, "wayland", {}},
      {"an X11 session", {absent, workingX}, "xcb", {}},
      {"Wayland without Qt's plugin runs on XWayland", {noPlugin, workingX}, "xcb", {}},
      {"no display at all is left to the off-screen platform", {absent, absent}, "", {}},
      {"Wayland without Qt's plugin and no X11", {noPlugin, absent}, "", {QStringLiteral("qt6-wayland")}},
      {"an X server that does not answer", {absent, noServer}, "", {QStringLiteral("« :7 » ne répond pas")}},
      {"both named, neither usable: both reasons",
       {noPlugin, noServer},
       "",
       {QStringLiteral("qt6-wayland"), QStringLiteral("« :7 »")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto choice = DisplayPlatform::choose(c.session);
    EXPECT_EQ(choice.platforms, c.platforms);
    EXPECT_EQ(choice.problem.isEmpty(), c.problemMentions.isEmpty()) << choice.problem.toStdString();
    if (!c.problemMentions.isEmpty()) {
      EXPECT_TRUE(choice.problem.startsWith(QStringLiteral("Vantel ne peut pas ouvrir de fenêtre : ")));
    }
    for (const QString& mention : c.problemMentions) {
      EXPECT_TRUE(choice.problem.contains(mention)) << choice.problem.toStdString();
    }
  }
}

}  // namespace
}  // namespace vantel
