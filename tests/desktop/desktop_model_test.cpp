// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/desktop_model.h"

#include <gtest/gtest.h>

namespace padlume::desktop {
namespace {

// Builds a controller whose facts are fixed except for its USB path and serial. The object path
// and node are the same for every one, so a model that told controllers apart by either would
// merge them and fail the list checks.
Controller pad(std::string usbPath, std::string serial = "S1") {
  return Controller{.objectPath = "/io/github/padlume/Padlume1/controller/x",
                    .usbPath = std::move(usbPath),
                    .node = "/dev/bus/usb/001/002",
                    .manufacturer = "Vendor",
                    .product = "Wolverine V2 Chroma",
                    .serial = std::move(serial),
                    .driver = "xpad",
                    .access = "granted"};
}

// Keeps the model's own order, so comparing the result checks the sorting as well as the members.
std::vector<std::string> usbPaths(const DesktopModel& model) {
  std::vector<std::string> paths;
  for (const Controller& c : model.controllers()) paths.push_back(c.usbPath);
  return paths;
}

// An empty string means no choice; no controller in these tests has an empty USB path.
std::string chosenPath(const DesktopModel& model) {
  return model.chosen() == nullptr ? "" : model.chosen()->usbPath;
}

// Controllers come and go by USB path; the choice follows as the window
// shows it.
TEST(DesktopModelTest, ListsControllersByUSBPathAndKeepsAChoice) {
  DesktopModel model;
  int notified = 0;
  model.subscribe([&] { ++notified; });
  EXPECT_EQ(model.chosen(), nullptr);

  model.addController(pad("3-1.4"));
  model.addController(pad("1-2"));
  model.addController(pad("2-1"));
  EXPECT_EQ(usbPaths(model), (std::vector<std::string>{"1-2", "2-1", "3-1.4"}));
  // The first to come was chosen, and stays so.
  EXPECT_EQ(chosenPath(model), "3-1.4");
  // One notice for each controller added. The first one was both listed and chosen, yet counts
  // once.
  EXPECT_EQ(notified, 3);

  // The same USB path again replaces the entry: the driver was released.
  Controller released = pad("2-1", "S2");
  // The serial differs too, so the checks below show that the whole entry was replaced and not
  // just its driver.
  released.driver = "";
  model.addController(released);
  EXPECT_EQ(usbPaths(model), (std::vector<std::string>{"1-2", "2-1", "3-1.4"}));
  EXPECT_EQ(model.controllers()[1].driver, "");
  EXPECT_EQ(model.controllers()[1].serial, "S2");

  ASSERT_TRUE(model.choose("2-1"));
  EXPECT_EQ(chosenPath(model), "2-1");
  auto missing = model.choose("9-9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "no controller at USB path 9-9");
  // The refused choice left the earlier one in place.
  EXPECT_EQ(chosenPath(model), "2-1");

  // Another one going leaves the choice; the chosen one going moves it to
  // the first left.
  model.removeController("3-1.4");
  EXPECT_EQ(chosenPath(model), "2-1");
  model.removeController("2-1");
  EXPECT_EQ(chosenPath(model), "1-2");
  // The count is taken here because 2-1 is already gone: removing a path that is not listed must
  // notify no one.
  int before = notified;
  model.removeController("2-1");
  EXPECT_EQ(notified, before);
  model.removeController("1-2");
  EXPECT_EQ(model.chosen(), nullptr);
  EXPECT_TRUE(model.controllers().empty());

  model.addController(pad("1-2"));
  model.addController(pad("1-3"));
  model.clearControllers();
  EXPECT_EQ(model.chosen(), nullptr);
  EXPECT_TRUE(model.controllers().empty());
}

// Apply is open only for unsent changes to a chosen controller with valid
// colours, and closes while the service answers.
TEST(DesktopModelTest, OpensApplyOnlyForUnsentChanges) {
  // The steps share one model and run in order, each starting from the state the one before left.
  // Moving, adding or dropping one can change what the later ones should expect.
  struct Step {
    std::string what;
    std::function<void(DesktopModel&)> act;
    bool unsent;
    bool canApply;
  } steps[] = {
      {"nothing edited", [](DesktopModel&) {}, false, false},
      {"a mode chosen", [](DesktopModel& m) { m.setMode(LightingMode::Segments); }, true, true},
      {"a colour that is none", [](DesktopModel& m) { ASSERT_TRUE(m.setColourText(1, "00FF0")); },
       true, false},
      {"the colour made whole", [](DesktopModel& m) { ASSERT_TRUE(m.setColourText(1, "#00ff00")); },
       true, true},
      {"applying",
       [](DesktopModel& m) {
         auto applied = m.beginApply();
         ASSERT_TRUE(applied) << applied.error().Message();
         // The first colour is the model's default, and the second is the one typed in the step
         // before, written without its # sign.
         EXPECT_EQ(*applied, (Applied{"1-2", "rgb segments FF00FF 00FF00\nbrightness 255\n"}));
         EXPECT_TRUE(m.applying());
       },
       true, false},
      {"applied", [](DesktopModel& m) { m.finishApply(true); }, false, false},
      {"the same colour spelt otherwise",
       [](DesktopModel& m) { ASSERT_TRUE(m.setColourText(1, "00FF00")); }, false, false},
      {"brightness changed", [](DesktopModel& m) { ASSERT_TRUE(m.setBrightness(100)); }, true,
       true},
      {"brightness back", [](DesktopModel& m) { ASSERT_TRUE(m.setBrightness(255)); }, false, false},
      {"another controller chosen", [](DesktopModel& m) { ASSERT_TRUE(m.choose("1-3")); }, true,
       true},
      {"a refused apply",
       [](DesktopModel& m) {
         // 1-3 has had nothing applied, so the lighting already sent to 1-2 is unsent here. A
         // refusal leaves it unsent and Apply open again; going back to 1-2 finds nothing to send.
         ASSERT_TRUE(m.beginApply());
         m.finishApply(false);
       },
       true, true},
      {"back to the first", [](DesktopModel& m) { ASSERT_TRUE(m.choose("1-2")); }, false, false},
      {"no controller left",
       [](DesktopModel& m) {
         // The edit is still unsent after the list is cleared, but with no controller chosen Apply
         // stays closed.
         ASSERT_TRUE(m.setBrightness(3));
         m.clearControllers();
       },
       true, false},
  };
  DesktopModel model;
  model.addController(pad("1-2"));
  model.addController(pad("1-3"));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // An ASSERT that fails inside a step leaves only that step's function. The two checks below
    // and the later steps still run.
    step.act(model);
    EXPECT_EQ(model.hasUnsentChanges(), step.unsent);
    EXPECT_EQ(model.canApply(), step.canApply);
  }
  ASSERT_TRUE(model.lastApplied());
  // The refused apply to 1-3 came later but is not recorded, so the last one applied is still that
  // of 1-2.
  EXPECT_EQ(*model.lastApplied(), (Applied{"1-2", "rgb segments FF00FF 00FF00\nbrightness 255\n"}));
}

TEST(DesktopModelTest, RefusesAnApplyThatCannotBe) {
  DesktopModel model;
  // Nothing has been edited either, but the missing controller is the reason given.
  auto none = model.beginApply();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "no controller is chosen");

  model.addController(pad("1-2"));
  // Lighting nobody has edited counts as applied already, even for a controller that has just been
  // added.
  auto unchanged = model.beginApply();
  ASSERT_FALSE(unchanged);
  EXPECT_EQ(unchanged.error().Message(), "this lighting was applied to the controller already");

  // The model takes text that is no colour, so a half-typed one can be held; beginApply is what
  // refuses it.
  ASSERT_TRUE(model.setColourText(0, "rouge"));
  auto bad = model.beginApply();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "\"rouge\" is not a colour: enter a colour name or six hexadecimal digits, such as "
            "#FF00FF");

  ASSERT_TRUE(model.setColourText(0, "FF0000"));
  // No finishApply follows, so this apply is still open when the next one is tried.
  ASSERT_TRUE(model.beginApply());
  auto twice = model.beginApply();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Message(), "an apply is still under way");

  // The controller leaving while the service answers: the answer still
  // says what was applied where.
  model.removeController("1-2");
  // The chosen controller is gone by now, so the path recorded must be the one held since
  // beginApply.
  model.finishApply(true);
  ASSERT_TRUE(model.lastApplied());
  EXPECT_EQ(model.lastApplied()->usbPath, "1-2");
  EXPECT_FALSE(model.applying());
}

// Setting what is already set changes nothing, so a widget that echoes the
// model back does not loop.
TEST(DesktopModelTest, NotifiesOnlyOnChange) {
  DesktopModel model;
  model.addController(pad("1-2"));
  int notified = 0;
  // Subscribing after the controller was added keeps that notice out of the count.
  model.subscribe([&] { ++notified; });
  // This and the four calls after it set the values the model already holds: static, #FF00FF,
  // brightness 255, one colour and the only controller.
  model.setMode(LightingMode::Static);
  ASSERT_TRUE(model.setColourText(0, "#FF00FF"));
  ASSERT_TRUE(model.setBrightness(255));
  ASSERT_TRUE(model.setColourCount(1));
  ASSERT_TRUE(model.choose("1-2"));
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(model.hasUnsentChanges());
  // A refused value is no change either, so the count stays at 0.
  EXPECT_FALSE(model.setBrightness(300));
  EXPECT_EQ(notified, 0);
  model.setMode(LightingMode::Off);
  // Off takes no colours where static takes one, so the colour count changes with the mode, yet
  // there is a single notice.
  EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace padlume::desktop
