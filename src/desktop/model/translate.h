// SPDX-License-Identifier: GPL-3.0-or-later
// Visible text through gettext in the app's text domain. The C library
// carries gettext, so the model needs no toolkit for it.
#pragma once

#include <libintl.h>

#include <fmt/format.h>

namespace padlume::desktop {

inline constexpr const char* kTextDomain = "padlume";

inline const char* translate(const char* text) { return dgettext(kTextDomain, text); }

// xgettext's keywords: _ marks and translates, N_ only marks (for a
// pattern that translated() or a later _ translates).
inline const char* _(const char* text) { return translate(text); }
constexpr const char* N_(const char* text) { return text; }

// A translated fmt pattern; translators may reorder its fields as {0}, {1}.
template <typename... Args>
std::string translated(const char* pattern, Args&&... args) {
  return fmt::format(fmt::runtime(translate(pattern)), std::forward<Args>(args)...);
}

}  // namespace padlume::desktop
