// SPDX-License-Identifier: GPL-3.0-or-later
// Visible text through gettext in the app's text domain, and printf-style
// formats for the text that carries values: msgfmt --check holds every
// translation of a c-format message to the directives of its original, and
// a translator may reorder them as %1$s, %2$s. The C library carries gettext
// and printf, so the model needs no toolkit for either.
#pragma once

#include <libintl.h>

#include <string>

namespace padlume::desktop {

inline constexpr const char* kTextDomain = "padlume";

// xgettext's keywords: _ marks and translates, N_ only marks (for a text
// translated later, where it is shown). format_arg lets the compiler check
// the values given to printed() against the original's directives.
__attribute__((format_arg(1))) inline const char* _(const char* text) {
  return dgettext(kTextDomain, text);
}
constexpr const char* N_(const char* text) { return text; }

// A (translated) printf format filled in; "" when the C library cannot
// format it.
__attribute__((format(printf, 1, 2))) std::string printed(const char* format, ...);

}  // namespace padlume::desktop
