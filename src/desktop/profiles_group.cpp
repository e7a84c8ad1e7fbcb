// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/profiles_group.h"

// GObject's names for the instance struct.
struct
    _PadlumeProfilesGroup {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  AdwPreferencesGroup parent_instance;
  // Both rows belong to the template: gtk_widget_init_template() sets them and
  // gtk_widget_dispose_template() lets them go, so no reference to them is taken or dropped here.
  AdwActionRow* port_row;
  AdwActionRow* common_row;
  // Null until setProfilesSession(); from then on a reference of the widget's own, dropped in
  // dispose().
  PadlumeSession* session;
};

G_DEFINE_FINAL_TYPE(PadlumeProfilesGroup, padlume_profiles_group, ADW_TYPE_PREFERENCES_GROUP)

namespace {

void dispose(GObject* object) {
  auto* self = PADLUME_PROFILES_GROUP(object);
  // GObject may run dispose more than once, so the pointer is set to null as well as released.
  g_clear_object(&self->session);
  gtk_widget_dispose_template(GTK_WIDGET(object), PADLUME_TYPE_PROFILES_GROUP);
  G_OBJECT_CLASS(padlume_profiles_group_parent_class)->dispose(object);
}

}  // namespace

static void padlume_profiles_group_class_init(PadlumeProfilesGroupClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/io/github/padlume/Padlume/profiles_group.ui");
  gtk_widget_class_bind_template_child(widget_class, PadlumeProfilesGroup, port_row);
  gtk_widget_class_bind_template_child(widget_class, PadlumeProfilesGroup, common_row);
}

static void padlume_profiles_group_init(PadlumeProfilesGroup* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
}

namespace padlume::desktop {

void setProfilesSession(PadlumeProfilesGroup* self, PadlumeSession* session) {
  // A second session would bind the same rows twice, so only the first one is taken.
  g_return_if_fail(self->session == nullptr);
  self->session = PADLUME_SESSION(g_object_ref(session));
  // Copies the present values at once; without it the rows would keep their template text until
  // the session's next change.
  auto sync = G_BINDING_SYNC_CREATE;
  g_object_bind_property(session, "port-title", self->port_row, "title", sync);
  g_object_bind_property(session, "port-profile", self->port_row, "subtitle", sync);
  g_object_bind_property(session, "common-profile", self->common_row, "subtitle", sync);
}

}  // namespace padlume::desktop
