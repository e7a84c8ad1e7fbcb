// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/controller_row.h"

#include <array>

// GObject's names for the instance struct.
struct
    _PadlumeControllerRow {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  AdwActionRow parent_instance;
  // A strong reference, taken once in setController and dropped in dispose; null if the row was
  // built without a controller.
  PadlumeController* controller;
};

G_DEFINE_FINAL_TYPE(PadlumeControllerRow, padlume_controller_row, ADW_TYPE_ACTION_ROW)

namespace {

enum Property : guint { PropController = 1, PropCount };
// GObject keeps a class\'s property specifications and signal ids for the
// process, as globals.
std::array<GParamSpec*, PropCount>
    properties{};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Named by its title; the facts are its description.
void describe(PadlumeControllerRow* self) {
  // A missing subtitle is passed on as an empty description.
  const char* facts = adw_action_row_get_subtitle(ADW_ACTION_ROW(self));
  gtk_accessible_update_property(GTK_ACCESSIBLE(self), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 facts == nullptr ? "" : facts, -1);
}

void setController(PadlumeControllerRow* self, PadlumeController* controller) {
  // A row keeps its first controller for life. Taking a second would leave the bindings to the
  // first in place, with both writing the same title and subtitle.
  if (controller == nullptr || self->controller != nullptr) return;
  // The bindings below hold no strong reference to their source, so this one keeps the controller
  // alive while the row shows it.
  self->controller = PADLUME_CONTROLLER(g_object_ref(controller));
  // Copies the current values at once. Without it the row would stay blank until
  // updateControllerObject notified a change, and it notifies only values that differ.
  auto flags = G_BINDING_SYNC_CREATE;
  g_object_bind_property(controller, "title", self, "title", flags);
  // Setting the subtitle also sets off the handler connected in the init function, so describe
  // follows each change of the facts.
  g_object_bind_property(controller, "facts", self, "subtitle", flags);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  if (id != PropController) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  g_value_set_object(value, PADLUME_CONTROLLER_ROW(object)->controller);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  if (id != PropController) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  // The cast lets null through, and setController ignores it.
  setController(PADLUME_CONTROLLER_ROW(object), PADLUME_CONTROLLER(g_value_get_object(value)));
}

void dispose(GObject* object) {
  auto* self = PADLUME_CONTROLLER_ROW(object);
  // The pointer is nulled as the reference is dropped, so a repeated dispose does not release it
  // twice.
  g_clear_object(&self->controller);
  gtk_widget_dispose_template(GTK_WIDGET(object), PADLUME_TYPE_CONTROLLER_ROW);
  G_OBJECT_CLASS(padlume_controller_row_parent_class)->dispose(object);
}

}  // namespace

static void padlume_controller_row_class_init(PadlumeControllerRowClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = getProperty;
  object_class->set_property = setProperty;
  object_class->dispose = dispose;
  // Construct-only: GObject sets it while the row is being built, with null if the caller gave
  // none, and refuses later writes.
  properties[PropController] =
      g_param_spec_object("controller", nullptr, nullptr, PADLUME_TYPE_CONTROLLER,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY |
                                                   G_PARAM_STATIC_STRINGS));
  g_object_class_install_properties(object_class, PropCount, properties.data());
  gtk_widget_class_set_template_from_resource(GTK_WIDGET_CLASS(klass),
                                              "/io/github/padlume/Padlume/controller_row.ui");
}

static void padlume_controller_row_init(PadlumeControllerRow* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  // Instance init runs before the construct-only "controller" is set, so this handler is in place
  // when the binding first fills in the subtitle.
  g_signal_connect(self, "notify::subtitle",
                   G_CALLBACK(+[](PadlumeControllerRow* row, GParamSpec* /*spec*/,
                                  gpointer /*data*/) { describe(row); }),
                   nullptr);
}

namespace padlume::desktop {

// The row comes back with a floating reference, as new widgets do, for the container that adopts
// it to sink. It takes its own reference to the controller, so the caller keeps the one it holds.
GtkWidget* newControllerRow(PadlumeController* controller) {
  return GTK_WIDGET(g_object_new(PADLUME_TYPE_CONTROLLER_ROW, "controller", controller, nullptr));
}

}  // namespace padlume::desktop
