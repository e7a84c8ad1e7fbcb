// SPDX-License-Identifier: GPL-3.0-or-later
// The floor the desktop app's launch is compared with: the toolkit's own
// start. A libadwaita application, registered on the session bus as the app
// is, whose window (the app's size) shows one row in a list from the start,
// and which writes "painted" on stdout once the frame that first shows the
// row has been painted. No service, no bus client, no template, no
// translations.
//   floor
#include <adwaita.h>
#include <stdio.h>

static void afterPaint(GdkFrameClock* clock, gpointer data) {
  (void)data;
  fputs("painted\n", stdout);
  fflush(stdout);
  g_signal_handlers_disconnect_by_func(clock, G_CALLBACK(afterPaint), NULL);
}

static gboolean firstTick(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
  (void)widget;
  (void)data;
  g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), NULL);
  return G_SOURCE_REMOVE;
}

static void activate(GApplication* application, gpointer data) {
  (void)data;
  GtkWidget* window = adw_application_window_new(GTK_APPLICATION(application));
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 720);
  GtkWidget* list = gtk_list_box_new();
  GtkWidget* row = adw_action_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), "Controller");
  gtk_list_box_append(GTK_LIST_BOX(list), row);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), list);
  gtk_widget_add_tick_callback(list, firstTick, NULL, NULL);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char* argv[]) {
  AdwApplication* application =
      adw_application_new("io.github.padlume.Padlume.LaunchFloor", G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(activate), NULL);
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
