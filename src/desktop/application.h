// SPDX-License-Identifier: GPL-3.0-or-later
// The application: one window, its settings, the keyboard shortcuts
// (Ctrl+Return applies, Ctrl+W closes the window, Ctrl+Q quits, Ctrl+? shows
// the shortcuts window), the About window and --version.
#pragma once

#include <adwaita.h>

G_BEGIN_DECLS

#define PADLUME_TYPE_APPLICATION (padlume_application_get_type())
G_DECLARE_FINAL_TYPE(PadlumeApplication, padlume_application, PADLUME, APPLICATION, AdwApplication)

G_END_DECLS

namespace padlume::desktop {

PadlumeApplication* newApplication();

}  // namespace padlume::desktop
