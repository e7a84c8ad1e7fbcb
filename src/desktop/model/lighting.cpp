// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/lighting.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/text.h"
#include "core/operation_text.h"
#include "core/values.h"
#include "desktop/model/translate.h"

namespace padlume::desktop {

namespace {

// Holds one editable lighting and turns it into the profile text to send. Colours are stored as
// text, so an entry may hold a half-typed one; they are parsed only when colourProblem() or
// operations() asks. The mode's entry in the core's table bounds colourCount_, and that count
// decides which slots are checked and sent. profileText() builds on operations(), so one bad
// colour in use fails both.
bool validSlot(int slot) { return slot >= 0 && slot < kMaxColours; }

int minColours(LightingMode mode) { return static_cast<int>(lightingMode(mode).minColours); }
int maxColours(LightingMode mode) { return static_cast<int>(lightingMode(mode).maxColours); }

}  // namespace

Result<protocol::RGB> parseColour(const std::string& text) {
  // The qualified name reaches the core's parser; unqualified, the call would find this function
  // and recurse.
  auto colour = padlume::parseColour(text);
  if (!colour) {
    // Translators: %s is the text typed, in quotes.
    return std::unexpected(Error::New(printed(
        _("%s is not a colour: enter a colour name or six hexadecimal digits, such as #FF00FF"),
        quote(text).c_str())));
  }
  return *colour;
}

std::string colourText(protocol::RGB colour) { return colour.String(); }

// Only hexadecimal digits are written again: a colour name stays as typed,
// as it may be the start of a longer one ("gold", "goldenrod").
std::string normalColourText(const std::string& text) {
  std::string_view digits = trimSpace(text);
  if (digits.starts_with('#')) digits.remove_prefix(1);
  // Exactly six digits count: "ff00ff" becomes "#FF00FF", while "#ff00f" stays as typed. The cast
  // is needed because isxdigit is undefined for negative char values.
  bool hexadecimal = digits.size() == 6 && std::ranges::all_of(digits, [](char c) {
                       return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                     });
  auto colour = padlume::parseColour(text);
  return hexadecimal && colour ? colourText(*colour) : text;
}

Lighting::Lighting() : colours_{"#FF00FF", "#0000FF"} {}

void Lighting::setMode(LightingMode mode) {
  mode_ = mode;
  // A count of 2 entering a mode that takes at most 1 becomes 1. The second colour's text
  // survives, but the count is not restored on switching back to a mode that takes 1 or 2.
  colourCount_ = std::clamp(colourCount_, minColours(mode), maxColours(mode));
}

Status Lighting::setColourCount(int count) {
  const int least = minColours(mode_);
  const int most = maxColours(mode_);
  if (count < least || count > most) {
    const std::string_view word = lightingMode(mode_).word;
    if (least == most) {
      return std::unexpected(Error::Format("{} takes {} colours, not {}", word, least, count));
    }
    return std::unexpected(
        Error::Format("{} takes {} to {} colours, not {}", word, least, most, count));
  }
  colourCount_ = count;
  return {};
}

const std::string& Lighting::colourText(int slot) const {
  // A reference has to be returned for every slot, so one out of range reads the nearest: -1 gives
  // slot 0, 5 gives slot 1.
  return colours_[static_cast<size_t>(std::clamp(slot, 0, kMaxColours - 1))];
}

Status Lighting::setColourText(int slot, const std::string& text) {
  if (!validSlot(slot)) return std::unexpected(Error::Format("no colour slot {}", slot));
  colours_[static_cast<size_t>(slot)] = normalColourText(text);
  return {};
}

std::string Lighting::colourProblem(int slot) const {
  // A slot not in use has no problem to report: with a count of 1, slot 1 gives "" whatever its
  // text.
  if (!validSlot(slot) || slot >= colourCount_) return {};
  auto colour = parseColour(colours_[static_cast<size_t>(slot)]);
  return colour ? std::string() : colour.error().Message();
}

Status Lighting::setBrightness(int level) {
  if (level < 0 || level > kMaxBrightness) {
    return std::unexpected(
        Error::Format("brightness {} is out of range: use 0 to {}", level, kMaxBrightness));
  }
  brightness_ = level;
  return {};
}

Result<std::vector<Operation>> Lighting::operations() const {
  Operation lighting;
  lighting.kind = OperationKind::Lighting;
  lighting.mode = mode_;
  for (int slot = 0; slot < colourCount_; ++slot) {
    lighting.colours.push_back(TRY(parseColour(colours_[static_cast<size_t>(slot)])));
  }
  Operation brightness;
  brightness.kind = OperationKind::Brightness;
  // The cast loses nothing, as setBrightness() keeps the level within 0 to 255.
  brightness.level = static_cast<uint8_t>(brightness_);
  return std::vector<Operation>{std::move(lighting), std::move(brightness)};
}

Result<std::string> Lighting::profileText() const {
  std::string text;
  for (const Operation& op : TRY(operations())) text += operationText(op) + '\n';
  return text;
}

}  // namespace padlume::desktop
