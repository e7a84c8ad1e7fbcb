// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the controllers, the lighting of the chosen one and the
// profiles kept at every plug, each a group of its own, over the session's
// state; the window's actions (win.apply, win.inspect, win.save-for-port,
// win.save-for-all, win.remove-port-profile, win.remove-common-profile,
// win.mode, win.two-colours, win.retry, win.dismiss-error), whose enabled
// state follows the session; the error bar, the toasts and the questions.
#pragma once

#include <adwaita.h>

#include "desktop/session.h"

G_BEGIN_DECLS

#define PADLUME_TYPE_WINDOW (padlume_window_get_type())
G_DECLARE_FINAL_TYPE(PadlumeWindow, padlume_window, PADLUME, WINDOW, AdwApplicationWindow)

G_END_DECLS

namespace padlume::desktop {

// A window of the application over the session's state; `settings` (may
// be null: the app then remembers nothing) keeps its size and the notes
// already shown.
PadlumeWindow* newWindow(GtkApplication* application, PadlumeSession* session, GSettings* settings);

}  // namespace padlume::desktop
