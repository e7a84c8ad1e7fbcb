// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON presentation's document for the reports of a profile.
#include "output/json_presentation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace padlume {
namespace {

using nlohmann::json;

ChangeFacts brightness(uint8_t level) {
  ChangeFacts facts;
  facts.kind = OperationKind::Brightness;
  facts.level = level;
  return facts;
}

ControllerIdentity controllerAt(int64_t number, std::string usbPath) {
  ControllerIdentity controller;
  controller.number = number;
  controller.usbPath = std::move(usbPath);
  return controller;
}

json documentOf(const JsonPresentation& p) {
  StringWriter out;
  EXPECT_TRUE(p.write(out, std::nullopt));
  return json::parse(out.str());
}

// Each controller's block reports the profile's lines; the document holds
// them once, as the first block reported them.
TEST(JsonPresentationTest, TheFirstControllersBlockHoldsTheProfileLines) {
  JsonPresentation p("0.1.0", "apply", false);
  for (const char* path : {"1-2", "1-3", "1-4"}) {
    p.writeTarget(controllerAt(path[2] - '1', path));
    // A later block's changes differ only to show which block is kept.
    uint8_t offset = path[2] == '2' ? 0 : 100;
    p.profileLine(1, "brightness 9");
    p.changes(brightness(9 + offset));
    p.profileLine(4, "brightness 1");
    p.changes(brightness(1 + offset));
  }
  json doc = documentOf(p);
  ASSERT_EQ(doc["lines"].size(), 2U) << doc.dump();
  EXPECT_EQ(doc["lines"][0]["line"], 1);
  EXPECT_EQ(doc["lines"][0]["text"], "brightness 9");
  EXPECT_EQ(doc["lines"][1]["line"], 4);
  EXPECT_EQ(doc["lines"][0]["changes"]["brightness"], 9);
  EXPECT_EQ(doc["lines"][1]["changes"]["brightness"], 1);
  EXPECT_EQ(doc["controllers"].size(), 3U);
}

// A dry run begins no controller's block: every line it reports is kept,
// even one whose number repeats.
TEST(JsonPresentationTest, ADryRunKeepsEveryLine) {
  JsonPresentation p("0.1.0", "apply", true);
  p.dryRun();
  p.profileLine(1, "brightness 9");
  p.changes(brightness(9));
  p.profileLine(1, "brightness 8");
  p.changes(brightness(8));
  p.dryRunEnd();
  json doc = documentOf(p);
  ASSERT_EQ(doc["lines"].size(), 2U) << doc.dump();
  EXPECT_EQ(doc["lines"][1]["changes"]["brightness"], 8);
}

}  // namespace
}  // namespace padlume
