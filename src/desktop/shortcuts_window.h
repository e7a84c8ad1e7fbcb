// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard shortcuts window (Ctrl+?), made when it is asked for and
// gone when it is closed: GtkApplication's own one (gtk/help-overlay.ui)
// would be a hidden window for the app's whole life, and GTK 4.8 can end
// an app whose hidden window a screen reader's walk of the windows reaches.
#pragma once

#include <gtk/gtk.h>

namespace padlume::desktop {

void showShortcuts(GtkWindow* parent);

}  // namespace padlume::desktop
