#include "protocol/chroma.h"

#include <fmt/format.h>

#include "base/text.h"

namespace padlume::protocol {

namespace {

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

// The effect header shared by every effect request; colours follow it.
Request effect(uint8_t varstore, uint8_t led, uint8_t mode, uint8_t colourCount) {
  return Request{kChromaClass, kSetEffect, {varstore, led, mode, 0x00, 0x01, colourCount}};
}

void appendColour(std::vector<uint8_t>& args, RGB colour) {
  args.insert(args.end(), {colour.R, colour.G, colour.B});
}

}  // namespace

std::string RGB::String() const { return fmt::format("#{:02X}{:02X}{:02X}", R, G, B); }

Result<RGB> ParseRGB(std::string_view text) {
  std::string_view digits = trimSpace(text);
  if (digits.starts_with('#')) digits.remove_prefix(1);
  if (digits.size() != kRGBDigits) {
    return Fail(Error::Format("invalid RGB colour {}: expected 6 hex digits (RRGGBB)", quote(text)));
  }
  auto bytes = decodeHex(digits);
  if (!bytes) {
    std::string message = fmt::format("invalid RGB colour {}: {}", quote(text), bytes.error().Message());
    return Fail(Error::WithCause(std::move(message), bytes.error()));
  }
  return RGB{(*bytes)[0], (*bytes)[1], (*bytes)[2]};
}

Request Off(uint8_t varstore, uint8_t led) { return effect(varstore, led, kEffectOff, 0); }

Request Static(uint8_t varstore, uint8_t led, RGB colour) {
  Request request = effect(varstore, led, kEffectStatic, 1);
  appendColour(request.Args, colour);
  return request;
}

Request BreathingSingle(uint8_t varstore, uint8_t led, RGB colour) {
  Request request = effect(varstore, led, kEffectBreathing, 1);
  appendColour(request.Args, colour);
  return request;
}

Request BreathingDual(uint8_t varstore, uint8_t led, RGB first, RGB second) {
  Request request = effect(varstore, led, kEffectBreathing, 2);
  appendColour(request.Args, first);
  appendColour(request.Args, second);
  return request;
}

Request Spectrum(uint8_t varstore, uint8_t led) { return effect(varstore, led, kEffectSpectrum, 0); }

Request CustomFrameMode() {
  Request request{kChromaClass, kSetEffect, std::vector<uint8_t>(12, 0x00)};
  request.Args[2] = kEffectCustomFrame;
  return request;
}

Result<Request> SetCustomFrameRow(uint8_t row, uint8_t startColumn, std::span<const RGB> colours) {
  if (colours.empty()) return Fail(Error::New("custom frame row requires at least one colour"));
  if (kRowHeaderSize + 3 * colours.size() > kMaxArgs) {
    return Fail(Error::Format("custom frame row with {} colours exceeds {}-byte payload limit", colours.size(),
                              kMaxArgs));
  }
  // At most 15 colours here, so the sum cannot overflow.
  unsigned stopColumn = startColumn + static_cast<unsigned>(colours.size()) - 1;
  if (stopColumn > kMaxColumn) return Fail(Error::Format("custom frame stop column {} exceeds 255", stopColumn));

  Request request{kChromaClass, kSetCustomFrameRow, {0x00, 0x00, row, startColumn, static_cast<uint8_t>(stopColumn)}};
  request.Args.reserve(kRowHeaderSize + 3 * colours.size());
  for (RGB colour : colours) appendColour(request.Args, colour);
  return request;
}

Request SetBrightness(uint8_t varstore, uint8_t led, uint8_t level) {
  return Request{kChromaClass, kSetBrightness, {varstore, led, level}};
}

}  // namespace padlume::protocol
