// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/application.h"

#include "desktop/model/translate.h"
#include "desktop/session.h"
#include "desktop/window.h"

// GObject's names for the instance struct.
struct _PadlumeApplication {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  AdwApplication parent_instance;
  GSettings* settings;
  PadlumeSession* session;
};

G_DEFINE_FINAL_TYPE(PadlumeApplication, padlume_application, ADW_TYPE_APPLICATION)

namespace {

using padlume::desktop::_;
using padlume::desktop::N_;

constexpr const char* kApplicationId = "io.github.padlume.Padlume";

// The settings where their schema is installed; without it the app runs
// and remembers nothing, rather than ending as g_settings_new() would.
GSettings* settingsIfInstalled() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source == nullptr ? nullptr : g_settings_schema_source_lookup(source, kApplicationId, TRUE);
  if (schema == nullptr) {
    g_warning("the settings schema %s is not installed: the window remembers nothing",
              kApplicationId);
    return nullptr;
  }
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  return settings;
}

void onAbout(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  GtkWindow* parent = gtk_application_get_active_window(GTK_APPLICATION(data));
  const char* developers[] = {"padlume developers", nullptr};
  // The website and the issue tracker are the metainfo's (see the build).
  GtkWidget* about = GTK_WIDGET(g_object_new(
      ADW_TYPE_ABOUT_WINDOW, "transient-for", parent, "modal", TRUE, "application-name",
      _("Padlume"), "application-icon", kApplicationId, "developer-name", "padlume developers",
      "version", PADLUME_VERSION, "website", PADLUME_WEBSITE, "issue-url", PADLUME_ISSUE_URL,
      "license-type", GTK_LICENSE_GPL_3_0, "developers", developers, "comments",
      _("Set the lighting of a connected game controller"), "translator-credits",
      // Translators: your names, one a line, to be credited in the About window.
      _("translator-credits"), nullptr));
  gtk_window_present(GTK_WINDOW(about));
}

// Every window closes as its close button closes it, so that one with
// changes not applied asks first.
void onQuit(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  GList* windows = g_list_copy(gtk_application_get_windows(GTK_APPLICATION(data)));
  for (GList* item = windows; item != nullptr; item = item->next) {
    gtk_window_close(GTK_WINDOW(item->data));
  }
  g_list_free(windows);
}

void startup(GApplication* application) {
  auto* self = PADLUME_APPLICATION(application);
  // The service is asked for first: its answers are on their way while GTK
  // opens the display and the window is built.
  self->session = padlume::desktop::newSession();
  padlume::desktop::startSession(self->session);
  G_APPLICATION_CLASS(padlume_application_parent_class)->startup(application);
  self->settings = settingsIfInstalled();
  const GActionEntry actions[] = {
      {"about", onAbout, nullptr, nullptr, nullptr, {}},
      {"quit", onQuit, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), actions, G_N_ELEMENTS(actions),
                                  application);
  struct Shortcut {
    const char* action;
    const char* keys[2];
  } shortcuts[] = {
      {"win.apply", {"<Control>Return", nullptr}},
      {"win.show-help-overlay", {"<Control>question", nullptr}},
      {"window.close", {"<Control>w", nullptr}},
      {"app.quit", {"<Control>q", nullptr}},
  };
  for (const Shortcut& shortcut : shortcuts) {
    gtk_application_set_accels_for_action(GTK_APPLICATION(application), shortcut.action,
                                          shortcut.keys);
  }
}

void activate(GApplication* application) {
  GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(application));
  if (window == nullptr) {
    auto* self = PADLUME_APPLICATION(application);
    window = GTK_WINDOW(
        padlume::desktop::newWindow(GTK_APPLICATION(application), self->session, self->settings));
  }
  gtk_window_present(window);
}

// --version is answered here, before the app registers on the session bus
// or GTK opens the display; GApplication answers --help itself.
gint handleLocalOptions(GApplication* /*application*/, GVariantDict* options) {
  if (g_variant_dict_contains(options, "version")) {
    g_print("padlume-desktop %s\n", PADLUME_VERSION);
    return 0;
  }
  return -1;
}

void dispose(GObject* object) {
  g_clear_object(&PADLUME_APPLICATION(object)->settings);
  g_clear_object(&PADLUME_APPLICATION(object)->session);
  G_OBJECT_CLASS(padlume_application_parent_class)->dispose(object);
}

}  // namespace

static void padlume_application_class_init(PadlumeApplicationClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  GApplicationClass* application_class = G_APPLICATION_CLASS(klass);
  application_class->startup = startup;
  application_class->activate = activate;
  application_class->handle_local_options = handleLocalOptions;
}

static void padlume_application_init(PadlumeApplication* self) {
  const GOptionEntry options[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, nullptr, N_("Show the version and exit"), nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  g_application_add_main_option_entries(G_APPLICATION(self), options);
  g_application_set_option_context_summary(
      G_APPLICATION(self),
      _("Sets the lighting of the connected game controllers through the padlume system service."));
}

namespace padlume::desktop {

PadlumeApplication* newApplication() {
  auto* application = PADLUME_APPLICATION(g_object_new(
      PADLUME_TYPE_APPLICATION, "application-id", kApplicationId, "flags",
      G_APPLICATION_DEFAULT_FLAGS, "resource-base-path", "/io/github/padlume/Padlume", nullptr));
  return application;
}

}  // namespace padlume::desktop
