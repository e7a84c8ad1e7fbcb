// SPDX-License-Identifier: GPL-3.0-or-later
// A profile as the apply flow takes it: its lines, each an operation, from a
// file, the bus or the desktop app.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/operation.h"

namespace padlume {

inline constexpr size_t kMaxProfileBytes = size_t{64} * 1024;
inline constexpr size_t kMaxProfileCommands = 256;

struct ProfileLine {
  int number = 0;    // from 1, counting every line of the text
  std::string text;  // its words as written, joined by spaces
  Operation operation;
  bool operator==(const ProfileLine&) const = default;
};

struct Profile {
  // What messages call it: its path, "standard input" or "profile".
  std::string name;
  std::vector<ProfileLine> lines;
};

// How a profile file is named in messages: its path, or "standard input"
// for "-".
inline std::string profileTitle(std::string_view path) {
  return path == "-" ? std::string("standard input") : std::string(path);
}

}  // namespace padlume
