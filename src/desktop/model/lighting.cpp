// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/lighting.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "desktop/model/translate.h"

namespace padlume::desktop {

namespace {

// The words and colour counts of the command line's `rgb` modes.
constexpr std::array kModes = {
    ModeInfo{Mode::Static, "static", 1, 1},   ModeInfo{Mode::Segments, "segments", 2, 2},
    ModeInfo{Mode::Breathe, "breathe", 1, 2}, ModeInfo{Mode::Spectrum, "spectrum", 0, 0},
    ModeInfo{Mode::Off, "off", 0, 0},
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validSlot(int slot) { return slot >= 0 && slot < kMaxColours; }

}  // namespace

std::span<const ModeInfo> modes() { return kModes; }

const ModeInfo& modeInfo(Mode mode) {
  for (const ModeInfo& info : kModes) {
    if (info.mode == mode) return info;
  }
  return kModes[0];
}

Result<Rgb> parseColour(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('#')) digits.remove_prefix(1);
  if (digits.size() != 6) {
    return std::unexpected(Error::New(translated(
        N_("{} is not a colour: write six hexadecimal digits, such as FF00FF or #FF00FF"),
        quote(text))));
  }
  std::array<uint8_t, 3> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    int high = hexDigit(digits[2 * i]);
    int low = hexDigit(digits[2 * i + 1]);
    if (high < 0 || low < 0) {
      return std::unexpected(Error::New(
          translated(N_("{} is not a colour: {} is not a hexadecimal digit"), quote(text),
                     quote(digits.substr(high < 0 ? 2 * i : 2 * i + 1, 1)))));
    }
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

std::string colourHex(Rgb colour) {
  return fmt::format("{:02X}{:02X}{:02X}", colour.red, colour.green, colour.blue);
}

Lighting::Lighting() : colours_{"FF00FF", "0000FF"} {}

void Lighting::setMode(Mode mode) {
  mode_ = mode;
  const ModeInfo& info = modeInfo(mode);
  colourCount_ = std::clamp(colourCount_, info.minColours, info.maxColours);
  // Breathing starts with one colour when it comes from a mode with none.
  if (info.minColours != info.maxColours && colourCount_ == 0) colourCount_ = info.minColours;
}

Status Lighting::setColourCount(int count) {
  const ModeInfo& info = modeInfo(mode_);
  if (count < info.minColours || count > info.maxColours) {
    if (info.minColours == info.maxColours) {
      return std::unexpected(Error::New(
          translated(N_("{} takes {} colours, not {}"), info.word, info.minColours, count)));
    }
    return std::unexpected(Error::New(translated(N_("{} takes {} to {} colours, not {}"), info.word,
                                                 info.minColours, info.maxColours, count)));
  }
  colourCount_ = count;
  return {};
}

const std::string& Lighting::colourText(int slot) const {
  return colours_[static_cast<size_t>(std::clamp(slot, 0, kMaxColours - 1))];
}

Status Lighting::setColourText(int slot, std::string text) {
  if (!validSlot(slot)) return std::unexpected(Error::Format("no colour slot {}", slot));
  colours_[static_cast<size_t>(slot)] = std::move(text);
  return {};
}

std::string Lighting::colourProblem(int slot) const {
  if (!validSlot(slot) || slot >= colourCount_) return {};
  auto colour = parseColour(colours_[static_cast<size_t>(slot)]);
  return colour ? std::string() : colour.error().Message();
}

Status Lighting::setBrightness(int level) {
  if (level < 0 || level > kMaxBrightness) {
    return std::unexpected(Error::New(
        translated(N_("brightness {} is out of range: use 0 to {}"), level, kMaxBrightness)));
  }
  brightness_ = level;
  return {};
}

Result<std::string> Lighting::profileText() const {
  std::string text = fmt::format("rgb {}", modeInfo(mode_).word);
  for (int slot = 0; slot < colourCount_; ++slot) {
    Rgb colour = TRY(parseColour(colours_[static_cast<size_t>(slot)]));
    text += ' ';
    text += colourHex(colour);
  }
  text += fmt::format("\nbrightness {}\n", brightness_);
  return text;
}

}  // namespace padlume::desktop
