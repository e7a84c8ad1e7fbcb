// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/controllers_group.h"

#include "desktop/controller_row.h"
#include "desktop/glib_ptr.h"

// GObject's names for the instance struct.
struct
    _PadlumeControllersGroup {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  AdwPreferencesGroup parent_instance;
  // The template's child: set when gtk_widget_init_template runs, and borrowed from the widget
  // tree, so dispose does not unref it.
  GtkListBox* list;
  // An owned reference; null until setControllersSession() and again after dispose, which is why
  // the handlers test it first.
  PadlumeSession* session;
};

G_DEFINE_FINAL_TYPE(PadlumeControllersGroup, padlume_controllers_group, ADW_TYPE_PREFERENCES_GROUP)

namespace {

GtkWidget* rowFor(gpointer item, gpointer /*data*/) {
  return padlume::desktop::newControllerRow(PADLUME_CONTROLLER(item));
}

// g_object_get returns a new reference here, so the caller owns the result; both callers put it in
// an ObjectPtr.
GListModel* controllersOf(PadlumeSession* session) {
  GListModel* controllers = nullptr;
  g_object_get(session, "controllers", &controllers, nullptr);
  return controllers;
}

// The session's choice, shown as the list's selection.
void selectChosen(PadlumeControllersGroup* self) {
  // The items-changed connection can outlast dispose, which has cleared the session by then.
  if (self->session == nullptr) return;
  PadlumeController* chosen = nullptr;
  g_object_get(self->session, "chosen", &chosen, nullptr);
  // Releases the reference that g_object_get added; with nothing chosen it holds null, and
  // unique_ptr then skips its deleter.
  padlume::desktop::ObjectPtr<PadlumeController> held(chosen);
  padlume::desktop::ObjectPtr<GListModel> controllers(controllersOf(self->session));
  guint count = g_list_model_get_n_items(controllers.get());
  for (guint index = 0; index < count; ++index) {
    padlume::desktop::ObjectPtr<GObject> item(
        G_OBJECT(g_list_model_get_item(controllers.get(), index)));
    // Matched by object identity, not by name or serial. With nothing chosen no item matches, and
    // the list's selection stays as it is.
    if (item.get() != G_OBJECT(chosen)) continue;
    GtkListBoxRow* row = gtk_list_box_get_row_at_index(self->list, static_cast<int>(index));
    // Selecting a row emits row-selected, which leads through onRowSelected() back to the
    // session's property. Leaving a row that is selected already alone ends that circle.
    if (row != nullptr && gtk_list_box_get_selected_row(self->list) != row) {
      gtk_list_box_select_row(self->list, row);
    }
  }
}

// The user's choice, told to the session.
void onRowSelected(PadlumeControllersGroup* self, GtkListBoxRow* row) {
  // The row is null when the list loses its selection, for example as the selected row is removed;
  // the session's choice is then left alone.
  if (self->session == nullptr || row == nullptr) return;
  PadlumeController* controller = nullptr;
  g_object_get(row, "controller", &controller, nullptr);
  padlume::desktop::ObjectPtr<PadlumeController> held(controller);
  if (controller != nullptr) g_object_set(self->session, "chosen", controller, nullptr);
}

void dispose(GObject* object) {
  auto* self = PADLUME_CONTROLLERS_GROUP(object);
  // The notify::chosen connection holds self as a bare pointer, so it has to go before the
  // reference to the session does. Dispose may run more than once; the second time the session is
  // null.
  if (self->session != nullptr) g_signal_handlers_disconnect_by_data(self->session, self);
  g_clear_object(&self->session);
  gtk_widget_dispose_template(GTK_WIDGET(object), PADLUME_TYPE_CONTROLLERS_GROUP);
  G_OBJECT_CLASS(padlume_controllers_group_parent_class)->dispose(object);
}

}  // namespace

static void padlume_controllers_group_class_init(PadlumeControllersGroupClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/io/github/padlume/Padlume/controllers_group.ui");
  gtk_widget_class_bind_template_child(widget_class, PadlumeControllersGroup, list);
  // The UI file finds the handler by this function's name, so the two must be renamed together.
  gtk_widget_class_bind_template_callback(widget_class, onRowSelected);
}

static void padlume_controllers_group_init(PadlumeControllersGroup* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
}

namespace padlume::desktop {

// Takes one session for the widget's lifetime: a second call logs a critical warning and changes
// nothing.
void setControllersSession(PadlumeControllersGroup* self, PadlumeSession* session) {
  g_return_if_fail(self->session == nullptr);
  self->session = PADLUME_SESSION(g_object_ref(session));
  ObjectPtr<GListModel> controllers(controllersOf(session));
  gtk_list_box_bind_model(self->list, controllers.get(), rowFor, nullptr, nullptr);
  // Swapped, so that self arrives as selectChosen()'s first argument.
  g_signal_connect_swapped(session, "notify::chosen", G_CALLBACK(selectChosen), self);
  // A row made for a new controller starts unselected: the choice is
  // shown again once the list has it.
  g_signal_connect_object(
      controllers.get(), "items-changed",
      G_CALLBACK(+[](GListModel* /*model*/, guint /*position*/, guint /*removed*/, guint /*added*/,
                     gpointer group) { selectChosen(PADLUME_CONTROLLERS_GROUP(group)); }),
      self, G_CONNECT_AFTER);
  // Both signals tell of later changes only; this shows a choice that was made before the session
  // was set.
  selectChosen(self);
}

GtkWidget* controllersList(PadlumeControllersGroup* self) { return GTK_WIDGET(self->list); }

}  // namespace padlume::desktop
