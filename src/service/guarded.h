// SPDX-License-Identifier: GPL-3.0-or-later
// A guard for code that sd-bus, sd-event or a worker calls: nothing in
// padlume throws, but a library may (an allocation that fails), and an
// exception must neither cross C code nor end the service. The failure is
// answered to the one call it belongs to, and the service goes on.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace padlume::service {

// Runs `body`; the words of an exception it threw, if it did.
template <typename Body>
std::optional<std::string> exceptionOf(Body&& body) {
  try {
    body();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("an unknown exception");
  }
}

}  // namespace padlume::service
