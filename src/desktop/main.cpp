// SPDX-License-Identifier: GPL-3.0-or-later
// padlume-desktop: the lighting of the connected controllers, through the
// padlume system service.
#include <clocale>

#include <adwaita.h>

#include "desktop/main_window.h"
#include "desktop/model/translate.h"

namespace {

using padlume::desktop::_;
using padlume::desktop::N_;

constexpr const char* kApplicationId = "io.github.padlume.Padlume";

// GApplication answers --help itself; --version is answered here. Both come
// before the app registers on the session bus or GTK opens the display.
gint onLocalOptions(GApplication* /*application*/, GVariantDict* options, gpointer /*data*/) {
  if (g_variant_dict_contains(options, "version")) {
    g_print("padlume-desktop %s\n", PADLUME_VERSION);
    return 0;
  }
  return -1;
}

void onActivate(GApplication* application, gpointer /*data*/) {
  GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(application));
  if (window != nullptr) {
    gtk_window_present(window);
    return;
  }
  padlume::desktop::MainWindow::Open(ADW_APPLICATION(application));
}

}  // namespace

int main(int argc, char* argv[]) {
  (void)setlocale(LC_ALL, "");
  (void)bindtextdomain(padlume::desktop::kTextDomain, PADLUME_LOCALEDIR);
  (void)bind_textdomain_codeset(padlume::desktop::kTextDomain, "UTF-8");
  (void)textdomain(padlume::desktop::kTextDomain);

  AdwApplication* application = adw_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
  const GOptionEntry options[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, nullptr, N_("Show the version and exit"), nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  g_application_add_main_option_entries(G_APPLICATION(application), options);
  g_application_set_option_context_summary(
      G_APPLICATION(application),
      _("Sets the lighting of the connected game controllers through the padlume system service."));
  g_signal_connect(application, "handle-local-options", G_CALLBACK(onLocalOptions), nullptr);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), nullptr);
  // GtkWindow's own close action, which asks first where changes are unsent.
  const char* closeKeys[] = {"<Control>w", "<Control>q", nullptr};
  gtk_application_set_accels_for_action(GTK_APPLICATION(application), "window.close", closeKeys);
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_object_unref(application);
  return status;
}
