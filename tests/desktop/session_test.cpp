// SPDX-License-Identifier: GPL-3.0-or-later
// The session's properties without a bus: what the widgets bind to.
#include "desktop/session.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace padlume::desktop {
namespace {

struct SessionUnref {
  void operator()(PadlumeSession* session) const { g_object_unref(session); }
};
using SessionPtr = std::unique_ptr<PadlumeSession, SessionUnref>;

std::string text(PadlumeSession* session, const char* property) {
  gchar* value = nullptr;
  g_object_get(session, property, &value, nullptr);
  std::string copy = value == nullptr ? "" : value;
  g_free(value);
  return copy;
}

bool flag(PadlumeSession* session, const char* property) {
  gboolean value = FALSE;
  g_object_get(session, property, &value, nullptr);
  return value != FALSE;
}

// Counts the notifications of each property.
struct Notifications {
  std::map<std::string, int> count;
  explicit Notifications(PadlumeSession* session) {
    g_signal_connect(session, "notify",
                     G_CALLBACK(+[](GObject* /*object*/, GParamSpec* spec, gpointer data) {
                       ++static_cast<Notifications*>(data)->count[spec->name];
                     }),
                     this);
  }
};

// Each mode shows the colours it takes, titled by the core's table, and
// says whether it takes a second one at will.
TEST(SessionTest, TheModeDecidesTheColoursShown) {
  SessionPtr session(newSession());
  struct Case {
    const char* mode;
    bool first;
    bool second;
    bool takesTwo;
    std::string firstTitle;
    std::string secondTitle;
  } cases[] = {
      {"static", true, false, false, "Colour", "Second colour"},
      {"breathe", true, false, true, "Colour", "Second colour"},
      {"segments", true, true, false, "Left colour", "Right colour"},
      {"spectrum", false, false, false, "Colour", "Second colour"},
      {"off", false, false, false, "Colour", "Second colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g_object_set(session.get(), "mode", c.mode, nullptr);
    EXPECT_EQ(text(session.get(), "mode"), c.mode);
    EXPECT_EQ(flag(session.get(), "shows-first-colour"), c.first);
    EXPECT_EQ(flag(session.get(), "shows-second-colour"), c.second);
    EXPECT_EQ(flag(session.get(), "takes-two-colours"), c.takesTwo);
    EXPECT_EQ(text(session.get(), "first-colour-title"), c.firstTitle);
    EXPECT_EQ(text(session.get(), "second-colour-title"), c.secondTitle);
  }
  g_object_set(session.get(), "mode", "breathe", "two-colours", TRUE, nullptr);
  EXPECT_TRUE(flag(session.get(), "shows-second-colour"));
  EXPECT_EQ(text(session.get(), "two-colours-title"), "_Breathe between two colours");
  // A word that is no mode changes nothing.
  g_object_set(session.get(), "mode", "blink", nullptr);
  EXPECT_EQ(text(session.get(), "mode"), "breathe");
}

// A property is notified when its value changes, and only then: a widget
// that writes back what it was given causes no second round.
TEST(SessionTest, NotifiesAPropertyOnlyWhenItChanges) {
  SessionPtr session(newSession());
  Notifications notified(session.get());
  g_object_set(session.get(), "brightness", 128, nullptr);
  EXPECT_EQ(notified.count["brightness"], 1);
  EXPECT_EQ(notified.count["mode"], 0);
  EXPECT_EQ(notified.count["first-colour"], 0);
  g_object_set(session.get(), "first-colour", "#00FF00", nullptr);
  EXPECT_EQ(notified.count["first-colour"], 1);
  EXPECT_EQ(notified.count["brightness"], 1);
  EXPECT_EQ(notified.count["first-colour-problem"], 0);

  g_object_set(session.get(), "first-colour", "rouge", nullptr);
  EXPECT_EQ(notified.count["first-colour-problem"], 1);
  EXPECT_EQ(
      text(session.get(), "first-colour-problem"),
      "\"rouge\" is not a colour: enter a colour name or six hexadecimal digits, such as #FF00FF");
  // Nothing is chosen, so nothing can be applied, inspected or saved.
  EXPECT_FALSE(flag(session.get(), "can-apply"));
  EXPECT_FALSE(flag(session.get(), "can-inspect"));
  EXPECT_FALSE(flag(session.get(), "can-save"));
  EXPECT_EQ(notified.count["can-apply"], 0);
}

// The colours show in one form: the app's own, a picked one and a typed
// one as soon as it is a colour.
TEST(SessionTest, ShowsColoursInOneForm) {
  SessionPtr session(newSession());
  EXPECT_EQ(text(session.get(), "first-colour"), "#FF00FF");
  g_object_set(session.get(), "first-colour", "aa55", nullptr);
  EXPECT_EQ(text(session.get(), "first-colour"), "aa55");
  g_object_set(session.get(), "first-colour", "aa5500", nullptr);
  EXPECT_EQ(text(session.get(), "first-colour"), "#AA5500");
  pickColour(session.get(), 0, protocol::RGB{0x12, 0xab, 0x00});
  EXPECT_EQ(text(session.get(), "first-colour"), "#12AB00");
  protocol::RGB colour{};
  ASSERT_TRUE(colourOfSlot(session.get(), 0, &colour));
  EXPECT_EQ(colour, (protocol::RGB{0x12, 0xab, 0x00}));
}

// Without an error the bar has nothing to show and no Try Again.
TEST(SessionTest, StartsWithoutAnError) {
  SessionPtr session(newSession());
  EXPECT_FALSE(flag(session.get(), "has-error"));
  EXPECT_FALSE(flag(session.get(), "can-retry"));
  EXPECT_EQ(text(session.get(), "error-message"), "");
  EXPECT_FALSE(flag(session.get(), "has-controllers"));
  EXPECT_EQ(text(session.get(), "port-title"), "This port");
}

}  // namespace
}  // namespace padlume::desktop
