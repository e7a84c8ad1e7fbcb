// SPDX-License-Identifier: GPL-3.0-or-later
// The output context through which every human-readable line passes:
// colour, true-colour swatches, escaping of outside text and wrapping.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/escape.h"
#include "base/writer.h"
#include "protocol/chroma.h"

namespace padlume {

// Remembers the first write failure and refuses every later write.
class HumanWriter final : public Writer {
 public:
  explicit HumanWriter(Writer& writer) : writer_(writer) {}
  WriteResult Write(std::string_view bytes) override;
  int Fd() const override { return writer_.Fd(); }
  const std::optional<Error>& err() const { return err_; }

 private:
  Writer& writer_;
  std::optional<Error> err_;
};

struct ChangeView {
  std::string Setting;
  std::string Value;
  // The colour shown as a swatch beside the value on a true-colour terminal.
  std::optional<protocol::RGB> Swatch;
};

inline constexpr int kDefaultWidth = 80;
inline constexpr std::string_view kColourHeader = "34";
inline constexpr std::string_view kColourHeading = "36";
inline constexpr std::string_view kColourError = "31";
inline constexpr std::string_view kColourSuccess = "32";

// Gives the value of an environment variable, the empty text when unset.
using EnvLookup = std::function<std::string(std::string_view)>;

// A small value copied freely; copies share one HumanWriter.
struct Human {
  std::shared_ptr<HumanWriter> writer;
  bool terminal = false;
  bool colour = false;
  bool trueColour = false;
  int width = kDefaultWidth;

  std::string style(std::string_view code, std::string_view text) const;
  void line(std::string_view code, std::string_view text) const;
  void header() const;
  void heading(std::string_view text) const;
  void field(std::string_view label, std::string_view value) const;
  // "#RRGGBB", after a swatch of the colour on a true-colour terminal.
  std::string rgb(protocol::RGB value) const;
  void changes(const std::vector<ChangeView>& entries) const;
  // The first write failure of the shared writer, if any.
  const std::optional<Error>& err() const { return writer->err(); }
};

Human newHuman(Writer& out);
Human humanFor(Writer& out, bool terminal, const EnvLookup& lookup);

}  // namespace padlume
