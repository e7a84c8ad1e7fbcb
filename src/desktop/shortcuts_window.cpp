// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/shortcuts_window.h"

#include "desktop/glib_ptr.h"

namespace padlume::desktop {

void showShortcuts(GtkWindow* parent) {
  // GtkShortcutsWindow cannot be subclassed for a template of its own: the
  // builder makes the one window the file describes.
  ObjectPtr<GtkBuilder> builder(
      gtk_builder_new_from_resource("/io/github/padlume/Padlume/shortcuts_window.ui"));
  GSList* objects = gtk_builder_get_objects(builder.get());
  GtkWindow* window = nullptr;
  for (GSList* item = objects; item != nullptr; item = item->next) {
    if (GTK_IS_SHORTCUTS_WINDOW(item->data)) window = GTK_WINDOW(item->data);
  }
  g_slist_free(objects);
  if (window == nullptr) return;
  gtk_window_set_transient_for(window, parent);
  gtk_window_set_application(window, gtk_window_get_application(parent));
  gtk_window_present(window);
}

}  // namespace padlume::desktop
