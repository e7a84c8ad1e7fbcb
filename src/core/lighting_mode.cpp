// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/lighting_mode.h"

#include "base/text.h"

namespace padlume {

namespace {

using protocol::RGB;

// Marks a title for xgettext (scripts/update-pot.sh); the desktop app
// translates it where it shows it.
constexpr std::string_view N_(std::string_view text) { return text; }

// A step's label: the mode's word, then its colours as #RRGGBB.
std::string labelOf(std::string_view word, std::span<const RGB> colours) {
  // Each colour brings its own space before it, so two colours give "breathe #00FF00 #FF00FF", and
  // a mode without colours would have its bare word.
  std::string label(word);
  for (RGB colour : colours) label += ' ' + colour.String();
  return label;
}

// The colour is read without a check. A caller must first hold the number of colours to the
// minColours and maxColours of the mode's row, here and for the other builders.
Result<std::vector<FrameStep>> staticRequests(LightingTarget t, std::span<const RGB> colours) {
  return std::vector<FrameStep>{
      {labelOf("static", colours), protocol::Static(t.varstore, t.led, colours[0])}};
}

// The controller is switched to the custom frame first, then given row 0:
// the left strip is column 0, the right strip column 1.
Result<std::vector<FrameStep>> segmentsRequests(LightingTarget /*t*/,
                                                std::span<const RGB> colours) {
  // The row is built before the list, though it is sent second, so that a failure to build it is
  // returned in place of a plan. Taking the first two colours requires that at least two were
  // given.
  protocol::Request row = TRY(protocol::SetCustomFrameRow(0, 0, colours.first(2)));
  return std::vector<FrameStep>{{"custom-frame mode", protocol::CustomFrameMode()},
                                {labelOf("segments", colours.first(2)), std::move(row)}};
}

// The number of colours chooses the request: one gives the single form, two the dual form. There
// is no branch for none, which the row's minimum of 1 has to rule out.
Result<std::vector<FrameStep>> breatheRequests(LightingTarget t, std::span<const RGB> colours) {
  if (colours.size() == 1) {
    return std::vector<FrameStep>{
        {labelOf("breathe", colours), protocol::BreathingSingle(t.varstore, t.led, colours[0])}};
  }
  return std::vector<FrameStep>{
      {labelOf("breathe", colours.first(2)),
       protocol::BreathingDual(t.varstore, t.led, colours[0], colours[1])}};
}

// The colours go unused; the parameter is there because every row's requests pointer has this one
// signature.
Result<std::vector<FrameStep>> spectrumRequests(LightingTarget t, std::span<const RGB> /*c*/) {
  return std::vector<FrameStep>{{"spectrum", protocol::Spectrum(t.varstore, t.led)}};
}

Result<std::vector<FrameStep>> offRequests(LightingTarget t, std::span<const RGB> /*colours*/) {
  return std::vector<FrameStep>{{"off", protocol::Off(t.varstore, t.led)}};
}

// Only the colours of this value are used: each row that borrows them gives its own title and
// switch text. Spectrum and off carry them too, though they take no colours.
constexpr ModeTitles kOneOrTwoColours{{}, {N_("Colour"), N_("Second colour")}, {}};

// lightingModes and lightingModeWords give the modes in this order, and the first row is also the
// fallback of lightingMode. Words and aliases must be in lower case, as findLightingMode lowers
// what it looks for. A field left out keeps its default, so spectrum and off take 0 colours.
// Breathe fills both colourSetting and colourSettings because colourName picks between them by the
// number of colours.
constexpr std::array kModes = {
    LightingModeEntry{
        .mode = LightingMode::Static,
        .word = "static",
        .minColours = 1,
        .maxColours = 1,
        .countError = "rgb static requires one colour (RRGGBB), for example \"padlume rgb static "
                      "FF00FF\"",
        .colourSetting = "colour",
        .operands = "<RGB>",
        .description = "Set both light strips to one solid colour",
        .titles = {N_("Static"), kOneOrTwoColours.colours, {}},
        .requests = staticRequests,
    },
    LightingModeEntry{
        .mode = LightingMode::Segments,
        .word = "segments",
        .minColours = 2,
        .maxColours = 2,
        .takesTarget = false,
        .countError = "rgb segments requires two colours (<LEFT> <RIGHT>), for example \"padlume "
                      "rgb segments FF0000 0000FF\"",
        .namesColourErrors = true,
        .colourSettings = {"left", "right"},
        .operands = "<LEFT> <RIGHT>",
        .description = "Set left (col 0) and right (col 1) strips independently",
        .titles = {N_("Segments"), {N_("Left colour"), N_("Right colour")}, {}},
        .requests = segmentsRequests,
    },
    LightingModeEntry{
        .mode = LightingMode::Breathe,
        .word = "breathe",
        .alias = "breathing",
        .minColours = 1,
        .maxColours = 2,
        .countError = "rgb breathe requires one or two colours (RRGGBB [RRGGBB2]), for example "
                      "\"padlume rgb breathe 00FF00 FF00FF\"",
        .colourSetting = "colour",
        .colourSettings = {"colour 1", "colour 2"},
        .operands = "<RGB> [RGB2]",
        .description = "Set 1-colour or 2-colour breathing",
        .titles = {N_("Breathe"), kOneOrTwoColours.colours, N_("_Breathe between two colours")},
        .requests = breatheRequests,
    },
    LightingModeEntry{
        .mode = LightingMode::Spectrum,
        .word = "spectrum",
        .description = "Enable full-spectrum colour cycling",
        .titles = {N_("Spectrum"), kOneOrTwoColours.colours, {}},
        .requests = spectrumRequests,
    },
    LightingModeEntry{
        .mode = LightingMode::Off,
        .word = "off",
        .description = "Turn Chroma lighting off",
        .titles = {N_("Off"), kOneOrTwoColours.colours, {}},
        .requests = offRequests,
    },
};

// Without the test for an empty alias, an empty word would match every row that has none. The
// comparison is exact, so the caller decides about letter case.
bool names(const LightingModeEntry& entry, std::string_view word) {
  return entry.word == word || (!entry.alias.empty() && entry.alias == word);
}

}  // namespace

std::span<const LightingModeEntry> lightingModes() { return kModes; }

// Rows are found by their mode field and not by position, so the table's order need not follow the
// enum's.
const LightingModeEntry& lightingMode(LightingMode mode) {
  for (const LightingModeEntry& entry : kModes) {
    if (entry.mode == mode) return entry;
  }
  // Unreachable while every mode has its row; the first keeps it defined.
  return kModes[0];
}

// "Breathing" is lowered and then matches the alias of breathe. The pointer leads into the
// constant table: it stays valid and is not the caller's to free.
const LightingModeEntry* findLightingMode(std::string_view word) {
  const std::string lower = toLower(word);
  for (const LightingModeEntry& entry : kModes) {
    if (names(entry, lower)) return &entry;
  }
  return nullptr;
}

// The word is not lowered here, so "Static" is refused although findLightingMode accepts it.
bool isLightingModeWord(std::string_view word) {
  for (const LightingModeEntry& entry : kModes) {
    if (names(entry, word)) return true;
  }
  return false;
}

// The last separator must bring its own spaces: " or " gives "static, segments, breathe, spectrum
// or off". Aliases are left out.
std::string lightingModeWords(std::string_view last) {
  std::string text;
  for (size_t i = 0; i < kModes.size(); ++i) {
    if (i > 0) text += i + 1 == kModes.size() ? last : ", ";
    text += kModes[i].word;
  }
  return text;
}

}  // namespace padlume
