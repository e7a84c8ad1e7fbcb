// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/chroma.h"

#include <span>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace padlume::protocol {

namespace {

// Builds the argument bytes of the lighting requests and parses colour text. The off, static,
// breathing and spectrum builders go through effect, which writes a common header and lets
// putColours append the colours. The custom frame builders and SetBrightness lay out their own
// arguments. The results are bare requests: EncodeRequest later adds the frame around them.
constexpr uint8_t kChromaClass = 0x0F;
constexpr uint8_t kSetEffect = 0x02;
constexpr uint8_t kSetCustomFrameRow = 0x03;
constexpr uint8_t kSetBrightness = 0x04;

constexpr uint8_t kEffectOff = 0x00;
constexpr uint8_t kEffectStatic = 0x01;
constexpr uint8_t kEffectBreathing = 0x02;
constexpr uint8_t kEffectSpectrum = 0x03;
constexpr uint8_t kEffectCustomFrame = 0x08;

constexpr size_t kRGBDigits = 6;
constexpr size_t kRowHeaderSize = 5;
constexpr unsigned kMaxColumn = 255;

constexpr size_t kEffectHeaderSize = 6;
constexpr size_t kColourSize = 3;

// Every builder sizes the arguments in full and then writes them in place:
// growing a vector with insert() makes g++ 12 at -O3 report a write past the
// old buffer (-Warray-bounds), which it cannot see has been reallocated.
void putColours(std::vector<uint8_t>& args, size_t offset, std::span<const RGB> colours) {
  // The caller must have sized args to at least offset + 3 * colours.size(), since the indexing is
  // unchecked.
  for (RGB colour : colours) {
    args[offset++] = colour.R;
    args[offset++] = colour.G;
    args[offset++] = colour.B;
  }
}

// The effect header shared by every effect request, then its colours.
Request effect(uint8_t varstore, uint8_t led, uint8_t mode, std::span<const RGB> colours = {}) {
  // Six bytes without colours, nine with one, twelve with two, all well under kMaxArgs.
  Request request{kChromaClass, kSetEffect,
                  std::vector<uint8_t>(kEffectHeaderSize + kColourSize * colours.size())};
  std::vector<uint8_t>& args = request.Args;
  args[0] = varstore;
  args[1] = led;
  args[2] = mode;
  args[3] = 0x00;
  args[4] = 0x01;
  // The count is what tells single from dual breathing, as both use the same mode byte.
  args[5] = static_cast<uint8_t>(colours.size());
  putColours(args, kEffectHeaderSize, colours);
  return request;
}

}  // namespace

std::string RGB::String() const { return fmt::format("#{:02X}{:02X}{:02X}", R, G, B); }

Result<RGB> ParseRGB(std::string_view text) {
  // Trimming comes before the '#' test, so " #FF8000 " yields 255, 128, 0. Error messages quote
  // the untrimmed text.
  std::string_view digits = trimSpace(text);
  if (digits.starts_with('#')) digits.remove_prefix(1);
  // Three-digit shorthand such as "#F80" is refused here.
  if (digits.size() != kRGBDigits) {
    return Fail(
        Error::Format("invalid RGB colour {}: expected 6 hex digits (RRGGBB)", quote(text)));
  }
  auto bytes = decodeHex(digits);
  if (!bytes) {
    std::string message =
        fmt::format("invalid RGB colour {}: {}", quote(text), bytes.error().Message());
    return Fail(Error::WithCause(std::move(message), bytes.error()));
  }
  // Six digits decode to three bytes, so these indexes are in range.
  return RGB{(*bytes)[0], (*bytes)[1], (*bytes)[2]};
}

Request Off(uint8_t varstore, uint8_t led) { return effect(varstore, led, kEffectOff); }

Request Static(uint8_t varstore, uint8_t led, RGB colour) {
  // The span points at the by-value parameter, which works because effect copies the bytes before
  // returning.
  return effect(varstore, led, kEffectStatic, std::span(&colour, 1));
}

Request BreathingSingle(uint8_t varstore, uint8_t led, RGB colour) {
  return effect(varstore, led, kEffectBreathing, std::span(&colour, 1));
}

Request BreathingDual(uint8_t varstore, uint8_t led, RGB first, RGB second) {
  const RGB colours[] = {first, second};
  return effect(varstore, led, kEffectBreathing, colours);
}

Request Spectrum(uint8_t varstore, uint8_t led) { return effect(varstore, led, kEffectSpectrum); }

Request CustomFrameMode() {
  // Not built with effect, which would set args[4] to 0x01; here every byte except the mode stays
  // zero.
  Request request{kChromaClass, kSetEffect, std::vector<uint8_t>(12, 0x00)};
  request.Args[2] = kEffectCustomFrame;
  return request;
}

Result<Request> SetCustomFrameRow(uint8_t row, uint8_t startColumn, std::span<const RGB> colours) {
  // A count of at least one also keeps the "- 1" below from wrapping when startColumn is 0.
  if (colours.empty()) return Fail(Error::New("custom frame row requires at least one colour"));
  // Fifteen colours take 5 + 45 = 50 bytes and just fit; sixteen would need 53.
  if (kRowHeaderSize + kColourSize * colours.size() > kMaxArgs) {
    return Fail(Error::Format("custom frame row with {} colours exceeds {}-byte payload limit",
                              colours.size(), kMaxArgs));
  }
  // At most 15 colours here, so the sum cannot overflow.
  unsigned stopColumn = startColumn + static_cast<unsigned>(colours.size()) - 1;
  // Six colours from column 250 stop at 255 and pass; seven would stop at 256. The check makes the
  // cast to uint8_t below lossless.
  if (stopColumn > kMaxColumn)
    return Fail(Error::Format("custom frame stop column {} exceeds 255", stopColumn));

  Request request{kChromaClass, kSetCustomFrameRow,
                  std::vector<uint8_t>(kRowHeaderSize + kColourSize * colours.size())};
  std::vector<uint8_t>& args = request.Args;
  // args[0] and args[1] keep the zeros the vector was created with.
  args[2] = row;
  args[3] = startColumn;
  args[4] = static_cast<uint8_t>(stopColumn);
  putColours(args, kRowHeaderSize, colours);
  return request;
}

Request SetBrightness(uint8_t varstore, uint8_t led, uint8_t level) {
  return Request{kChromaClass, kSetBrightness, {varstore, led, level}};
}

}  // namespace padlume::protocol
