// SPDX-License-Identifier: GPL-3.0-or-later
// The sysfs attribute readers on any file contents: a matching controller's
// IDs and numbers, and the strings shown to the user.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "fuzz_input.h"
#include "usb/discover.h"

namespace padlume::fuzz {
namespace {

// Writes the input to a scratch file and compares three attribute readers with models applied to
// the trimmed contents. modelHex and modelDec return nullopt where the reader must report an
// error, so both the verdict and the value are compared. The file is then removed and the same
// readers must find nothing.
std::optional<uint16_t> modelHex(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // The cap stops long digit strings from overflowing while keeping them too large: from 0x10000
    // another digit lands on the cap again. Leading zeros cost nothing, so "0000ffff" is still
    // accepted.
    value = std::min(value * 16 + d, 0x10000u);
  }
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::optional<int64_t> modelDec(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Catches a lone sign as well as empty text.
  if (s.empty()) return std::nullopt;
  unsigned __int128 value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capped at 2^64, which is above either limit, and ten times that still fits in 128 bits.
    value = std::min<unsigned __int128>(value * 10 + static_cast<unsigned>(c - '0'),
                                        static_cast<unsigned __int128>(1) << 64);
  }
  // The negative side reaches one further: 2^63 is accepted after "-" but only 2^63 - 1 without
  // it.
  const unsigned __int128 limit = (static_cast<unsigned __int128>(1) << 63) - (negative ? 0 : 1);
  if (value > limit) return std::nullopt;
  // Negation happens in 128 bits because 2^63 itself does not fit in int64_t.
  return negative ? static_cast<int64_t>(-static_cast<__int128>(value))
                  : static_cast<int64_t>(value);
}

// Built once per process; the process ID keeps fuzzers running side by side off each other's file.
const std::string& scratchFile() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    return base + "/padlume-sysfs-fuzz-" + std::to_string(::getpid());
  }();
  return path;
}

}  // namespace
}  // namespace padlume::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace padlume::fuzz;
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  const std::string& path = scratchFile();
  {
    // The enclosing block closes the stream, and so flushes it, before any reader opens the path.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    check(file.good(), "cannot write {}", path);
  }
  const std::string_view inner = trimmed(contents);

  auto hex = padlume::usb::readHexUint16(path);
  auto hexWant = modelHex(inner);
  // Agreement on success is tested first, so both sides hold a value when they are dereferenced.
  check(hex.has_value() == hexWant.has_value() && (!hex || *hex == *hexWant), "readHexUint16 of {}",
        show(contents));

  auto dec = padlume::usb::readDecInt(path);
  auto decWant = modelDec(inner);
  check(dec.has_value() == decWant.has_value() && (!dec || *dec == *decWant),
        "readDecInt of {} gave {}", show(contents),
        dec ? std::to_string(*dec) : dec.error().Message());

  std::string text = padlume::usb::readOptionalString(path);
  check(text == inner, "readOptionalString of {} gave {}", show(contents), show(text));

  ::unlink(path.c_str());
  check(padlume::usb::readOptionalString(path).empty(), "a missing attribute reads as text");
  check(!padlume::usb::readHexUint16(path) && !padlume::usb::readDecInt(path),
        "a missing attribute reads as a number");
  return 0;
}
