// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/translate.h"

#include <cstdarg>
#include <cstdio>

namespace padlume::desktop {

// C's variadic arguments, as only they carry the compiler's printf check.
std::string printed(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (size > 0) {
    text.resize(static_cast<size_t>(size));
    (void)std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace padlume::desktop
