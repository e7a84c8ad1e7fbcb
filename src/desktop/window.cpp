// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/window.h"

#include <string>

#include "desktop/controllers_group.h"
#include "desktop/glib_ptr.h"
#include "desktop/lighting_group.h"
#include "desktop/message_dialogs.h"
#include "desktop/model/translate.h"
#include "desktop/profiles_group.h"
#include "desktop/session.h"
#include "desktop/shortcuts_window.h"

// GObject's names for the instance struct.
struct _PadlumeWindow {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  // GObject treats a pointer to the instance as a pointer to its parent, so the parent struct has
  // to stay the first field.
  AdwApplicationWindow parent_instance;
  // The widgets from here to profiles_group belong to the template: gtk_widget_init_template fills
  // them, and each field's name has to equal the id in window.ui.
  GtkInfoBar* error_bar;
  GtkLabel* error_label;
  GtkLabel* error_details;
  GtkWidget* retry_button;
  AdwToastOverlay* toasts;
  GtkStack* stack;
  PadlumeControllersGroup* controllers_group;
  PadlumeLightingGroup* lighting_group;
  PadlumeProfilesGroup* profiles_group;

  // A reference taken in newWindow and dropped in dispose. It is still null while
  // padlume_window_init runs.
  PadlumeSession* session;
  // May be null: the size is then neither restored nor saved, and the question before Apply comes
  // each time.
  GSettings* settings;
  // Set once the user agrees to lose the changes, so that the second close request goes through.
  // GObject zero-fills the instance, so both flags start false.
  bool closeConfirmed;
  bool shownLogged;
};

// Declares the init functions defined further down and padlume_window_parent_class, which
// closeRequest and dispose need to chain up.
G_DEFINE_FINAL_TYPE(PadlumeWindow, padlume_window, ADW_TYPE_APPLICATION_WINDOW)

namespace {

using padlume::desktop::_;

// The settings' keys.
constexpr const char* kReconnectNoteShown = "reconnect-note-shown";
// GSettings ends the program on a key its schema lacks, so a key renamed here has to be renamed in
// the schema too.
constexpr const char* kWidth = "window-width";
constexpr const char* kHeight = "window-height";
constexpr const char* kMaximized = "window-maximized";

// Logs (G_MESSAGES_DEBUG=padlume-desktop) once the frame that shows the
// widget as it is now has been painted: what the launch benchmark waits for.
void logWhenPainted(GtkWidget* widget, const std::string& message) {
  // A tick callback runs in the frame clock's update phase, before layout and painting, so an
  // after-paint handler connected from it fires at the end of that same frame.
  gtk_widget_add_tick_callback(
      widget,
      +[](GtkWidget* /*widget*/, GdkFrameClock* clock, gpointer line) {
        // The handler gets its own copy of the text, as the tick callback's copy is freed when
        // that callback is removed, before the paint.
        g_signal_connect_data(
            clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* painted, gpointer text) {
              g_debug("%s", static_cast<const char*>(text));
              // The text's address is unique to this handler, so matching by data removes just
              // this one. It comes after the logging because the disconnection also releases the
              // text.
              g_signal_handlers_disconnect_by_data(painted, text);
            }),
            g_strdup(static_cast<const char*>(line)),
            [](gpointer text, GClosure* /*closure*/) { g_free(text); }, G_CONNECT_DEFAULT);
        return G_SOURCE_REMOVE;
      },
      g_strdup(message.c_str()), g_free);
}

void sendApply(PadlumeWindow* self) { padlume::desktop::applyLighting(self->session); }

// Before the first Apply, once: a running game sees the controller
// disconnect and reconnect.
void onApply(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  auto* self = PADLUME_WINDOW(data);
  // Without settings there is nowhere to remember the answer, so the test fails and the question
  // is asked.
  if (self->settings != nullptr && g_settings_get_boolean(self->settings, kReconnectNoteShown)) {
    sendApply(self);
    return;
  }
  padlume::desktop::ask(
      GTK_WINDOW(self), _("Apply the Lighting?"),
      _("The controller disconnects for a moment while its lighting changes. A game that is "
        "running sees it disconnect and reconnect. This is shown only once."),
      _("_Apply"), ADW_RESPONSE_SUGGESTED, [self] {
        // The key is written in the callback, not when the question appears, so the next Apply
        // asks again if the callback has not run.
        if (self->settings != nullptr) {
          (void)g_settings_set_boolean(self->settings, kReconnectNoteShown, TRUE);
        }
        sendApply(self);
      });
}

void onInspect(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  auto* self = PADLUME_WINDOW(data);
  padlume::desktop::inspectController(self->session,
                                      [self](const std::string& heading, const std::string& body) {
                                        padlume::desktop::tell(GTK_WINDOW(self), heading, body);
                                      });
}

void onSaveForPort(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  // The flag is everyPort: false keeps the profile to the one port, true makes it the common one.
  // The removals below use it the same way.
  padlume::desktop::saveProfile(PADLUME_WINDOW(data)->session, false);
}

void onSaveForAll(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  padlume::desktop::saveProfile(PADLUME_WINDOW(data)->session, true);
}

void onRemovePortProfile(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  padlume::desktop::removeProfile(PADLUME_WINDOW(data)->session, false);
}

void onRemoveCommonProfile(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  padlume::desktop::removeProfile(PADLUME_WINDOW(data)->session, true);
}

void onRetry(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  padlume::desktop::retryService(PADLUME_WINDOW(data)->session);
}

void onShowShortcuts(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  padlume::desktop::showShortcuts(GTK_WINDOW(data));
}

void onDismissError(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer data) {
  padlume::desktop::dismissError(PADLUME_WINDOW(data)->session);
}

// Each action, and the session's property that says whether it can run
// now ("" for always).
struct ActionEntry {
  const char* name;
  void (*activate)(GSimpleAction*, GVariant*, gpointer);
  // The name of a boolean property of the session. Its first character is read without a null
  // check, so an action that is always enabled needs "" and not nullptr.
  const char* enabledBy;
};

// Names stand without a prefix here; menus, buttons and shortcuts reach them through the window's
// group, as in "win.apply".
constexpr ActionEntry kActions[] = {
    {"apply", onApply, "can-apply"},
    {"inspect", onInspect, "can-inspect"},
    {"save-for-port", onSaveForPort, "can-save"},
    {"save-for-all", onSaveForAll, "can-save"},
    {"remove-port-profile", onRemovePortProfile, "can-remove-port-profile"},
    {"remove-common-profile", onRemoveCommonProfile, "can-remove-common-profile"},
    {"retry", onRetry, "can-retry"},
    {"dismiss-error", onDismissError, ""},
    {"show-help-overlay", onShowShortcuts, ""},
};

void addActions(PadlumeWindow* self) {
  for (const ActionEntry& entry : kActions) {
    GSimpleAction* action = g_simple_action_new(entry.name, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(entry.activate), self);
    if (entry.enabledBy[0] != '\0') {
      // A new GSimpleAction is enabled, so without SYNC_CREATE it would stay so until the property
      // first changed.
      g_object_bind_property(self->session, entry.enabledBy, action, "enabled",
                             G_BINDING_SYNC_CREATE);
    }
    g_action_map_add_action(G_ACTION_MAP(self), G_ACTION(action));
    // The action map holds its own reference, so the one from the constructor is given up.
    g_object_unref(action);
  }
  // The mode and the second colour are the session's own properties.
  for (const char* property : {"mode", "two-colours"}) {
    // A property action takes its state from the property and writes it back when activated, so it
    // needs no handler of its own.
    GPropertyAction* action = g_property_action_new(property, self->session, property);
    g_action_map_add_action(G_ACTION_MAP(self), G_ACTION(action));
    g_object_unref(action);
  }
}

// GObject's own conversion of a boolean to a string gives "TRUE" or "FALSE", which name no page.
// The two names returned here have to match the stack's pages in window.ui.
gboolean pageOf(GBinding* /*binding*/, const GValue* from, GValue* to, gpointer /*data*/) {
  g_value_set_string(to, g_value_get_boolean(from) ? "controllers" : "empty");
  return TRUE;
}

void bindSession(PadlumeWindow* self) {
  auto sync = G_BINDING_SYNC_CREATE;
  PadlumeSession* session = self->session;
  g_object_bind_property(session, "has-error", self->error_bar, "visible", sync);
  g_object_bind_property(session, "has-error", self->error_bar, "revealed", sync);
  g_object_bind_property(session, "error-message", self->error_label, "label", sync);
  g_object_bind_property(session, "error-details", self->error_details, "label", sync);
  g_object_bind_property(session, "can-retry", self->retry_button, "visible", sync);
  g_object_bind_property_full(session, "has-controllers", self->stack, "visible-child-name", sync,
                              pageOf, nullptr, nullptr, nullptr);
  // Connected with the window as the object, so the handler goes when the window does, even if the
  // session lives on.
  g_signal_connect_object(
      session, "note",
      G_CALLBACK(+[](PadlumeSession* /*session*/, const char* text, gpointer window) {
        // A toast's title is read as Pango markup, so a plain ampersand or angle bracket in the
        // note has to be escaped first.
        padlume::desktop::CharsPtr markup(g_markup_escape_text(text, -1));
        adw_toast_overlay_add_toast(PADLUME_WINDOW(window)->toasts, adw_toast_new(markup.get()));
      }),
      self, G_CONNECT_DEFAULT);
  padlume::desktop::setControllersSession(self->controllers_group, session);
  padlume::desktop::setLightingSession(self->lighting_group, session);
  padlume::desktop::setProfilesSession(self->profiles_group, session);
  GtkWidget* list = padlume::desktop::controllersList(self->controllers_group);
  g_signal_connect_object(
      list, "row-selected", G_CALLBACK(+[](GtkListBox* shown, GtkListBoxRow* row, gpointer window) {
        auto* me = PADLUME_WINDOW(window);
        // The row is null when the selection is cleared. Only the first real selection is logged,
        // however often the choice changes later.
        if (row == nullptr || me->shownLogged) return;
        me->shownLogged = true;
        // Counts by asking for rows until one is missing: with two rows, indexes 0 and 1 answer, 2
        // gives null, and the count is 2.
        int count = 0;
        while (gtk_list_box_get_row_at_index(shown, count) != nullptr) ++count;
        logWhenPainted(GTK_WIDGET(shown),
                       padlume::desktop::printed("the window shows %d controller(s)", count));
      }),
      self, G_CONNECT_DEFAULT);
}

void restoreSize(PadlumeWindow* self) {
  if (self->settings == nullptr) return;
  // Set even when the window is then maximized, so that leaving that state has a size to return
  // to.
  gtk_window_set_default_size(GTK_WINDOW(self), g_settings_get_int(self->settings, kWidth),
                              g_settings_get_int(self->settings, kHeight));
  if (g_settings_get_boolean(self->settings, kMaximized)) gtk_window_maximize(GTK_WINDOW(self));
}

void saveSize(PadlumeWindow* self) {
  if (self->settings == nullptr) return;
  int width = 0;
  int height = 0;
  // In GTK 4 the default size follows the user's resizing but keeps the unmaximized size while the
  // window is maximized, so it suits saving in either state.
  gtk_window_get_default_size(GTK_WINDOW(self), &width, &height);
  (void)g_settings_set_int(self->settings, kWidth, width);
  (void)g_settings_set_int(self->settings, kHeight, height);
  (void)g_settings_set_boolean(self->settings, kMaximized,
                               gtk_window_is_maximized(GTK_WINDOW(self)));
}

// Closing with changes not applied asks first.
gboolean closeRequest(GtkWindow* window) {
  auto* self = PADLUME_WINDOW(window);
  if (!self->closeConfirmed && padlume::desktop::hasUnsentChanges(self->session)) {
    padlume::desktop::ask(
        window, _("Close Without Applying?"),
        _("The lighting shown has not been applied to the controller. If you close the window, "
          "the changes are lost."),
        _("_Close"), ADW_RESPONSE_DESTRUCTIVE, [self] {
          // gtk_window_close emits close-request again and so comes back to this function; the
          // flag has to be set first or the question would repeat.
          self->closeConfirmed = true;
          gtk_window_close(GTK_WINDOW(self));
        });
    // TRUE stops this close; the window stays open while the question is shown.
    return TRUE;
  }
  saveSize(self);
  return GTK_WINDOW_CLASS(padlume_window_parent_class)->close_request(window);
}

void dispose(GObject* object) {
  auto* self = PADLUME_WINDOW(object);
  // Releases the template's children before the session they are bound to. GObject may run dispose
  // more than once, and g_clear_object leaves null behind, so a second run finds nothing to
  // release.
  gtk_widget_dispose_template(GTK_WIDGET(object), PADLUME_TYPE_WINDOW);
  g_clear_object(&self->session);
  g_clear_object(&self->settings);
  G_OBJECT_CLASS(padlume_window_parent_class)->dispose(object);
}

}  // namespace

static void padlume_window_class_init(PadlumeWindowClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  GTK_WINDOW_CLASS(klass)->close_request = closeRequest;
  // The template names these three types as text, and GtkBuilder can only find registered ones, so
  // they are registered before any window is built.
  g_type_ensure(PADLUME_TYPE_CONTROLLERS_GROUP);
  g_type_ensure(PADLUME_TYPE_LIGHTING_GROUP);
  g_type_ensure(PADLUME_TYPE_PROFILES_GROUP);
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class, "/io/github/padlume/Padlume/window.ui");
  gtk_widget_class_bind_template_child(widget_class, PadlumeWindow, error_bar);
  gtk_widget_class_bind_template_child(widget_class, PadlumeWindow, error_label);
  gtk_widget_class_bind_template_child(widget_class, PadlumeWindow, error_details);
  gtk_widget_class_bind_template_child(widget_class, PadlumeWindow, retry_button);
  gtk_widget_class_bind_template_child(widget_class, PadlumeWindow, toasts);
  gtk_widget_class_bind_template_child(widget_class, PadlumeWindow, stack);
  gtk_widget_class_bind_template_child(widget_class, PadlumeWindow, controllers_group);
  gtk_widget_class_bind_template_child(widget_class, PadlumeWindow, lighting_group);
  gtk_widget_class_bind_template_child(widget_class, PadlumeWindow, profiles_group);
}

static void padlume_window_init(PadlumeWindow* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  // Has to follow gtk_widget_init_template, as the window has no buttons until then.
  padlume::desktop::nameButtonsByShownLabel(GTK_WIDGET(self));
}

namespace padlume::desktop {

PadlumeWindow* newWindow(GtkApplication* application, PadlumeSession* session,
                         GSettings* settings) {
  auto* self =
      PADLUME_WINDOW(g_object_new(PADLUME_TYPE_WINDOW, "application", application, nullptr));
  // The session has to be in place before addActions and bindSession, which both read it from the
  // window. The caller keeps its own reference.
  self->session = PADLUME_SESSION(g_object_ref(session));
  if (settings != nullptr) self->settings = G_SETTINGS(g_object_ref(settings));
  addActions(self);
  bindSession(self);
  restoreSize(self);
  return self;
}

}  // namespace padlume::desktop
