// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/lighting_group.h"

#include <cmath>
#include <string>

#include "core/lighting_mode.h"
#include "desktop/colour_row.h"
#include "desktop/model/translate.h"

// GObject's names for the instance struct.
struct
    _PadlumeLightingGroup {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  GtkBox parent_instance;
  // Empty in the template as far as the modes go; offerModes() appends a button for each one.
  GtkBox* modes;
  AdwActionRow* two_colours_row;
  PadlumeColourRow* first_colour_row;
  PadlumeColourRow* second_colour_row;
  GtkAdjustment* brightness_adjustment;
  GtkLabel* status_label;
  // An owned reference, null until setLightingSession() and again after dispose.
  PadlumeSession* session;
};

G_DEFINE_FINAL_TYPE(PadlumeLightingGroup, padlume_lighting_group, GTK_TYPE_BOX)

namespace {

// The modes in the core's order, each named by its translated title.
void offerModes(PadlumeLightingGroup* self) {
  for (const padlume::LightingModeEntry& mode : padlume::lightingModes()) {
    std::string title(mode.titles.mode);
    std::string word(mode.word);
    GtkWidget* button = gtk_toggle_button_new_with_label(padlume::desktop::_(title.c_str()));
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button), "win.mode");
    // The mode's word is the action's target: GTK sends it with win.mode on a click, and draws the
    // button pressed while the action's state equals it. That is why no toggled handler is needed
    // here.
    gtk_actionable_set_action_target_value(GTK_ACTIONABLE(button),
                                           g_variant_new_string(word.c_str()));
    gtk_box_append(self->modes, button);
  }
}

// Turns the session's colour text into the row's colour. Only a hash sign and six digits pass:
// "#ff8000" has 7 characters and is parsed, while "#f80" and "red" are refused although
// gdk_rgba_parse would take them.
gboolean rgbaOfText(GBinding* /*binding*/, const GValue* from, GValue* to, gpointer /*data*/) {
  GdkRGBA rgba{};
  const char* text = g_value_get_string(from);
  std::string colour = text == nullptr ? std::string() : text;
  if (colour.starts_with('#') && colour.size() == 7 && gdk_rgba_parse(&rgba, colour.c_str())) {
    g_value_set_boxed(to, &rgba);
    return TRUE;
  }
  // FALSE makes the binding leave the target alone, so half-typed text keeps the last good colour
  // on show.
  return FALSE;
}

// Rounds to the nearest whole level: 49.6 gives 50, where GObject's own conversion from double to
// int would cut it to 49.
gboolean levelOfValue(GBinding* /*binding*/, const GValue* from, GValue* to, gpointer /*data*/) {
  g_value_set_int(to, static_cast<int>(std::lround(g_value_get_double(from))));
  return TRUE;
}

gboolean valueOfLevel(GBinding* /*binding*/, const GValue* from, GValue* to, gpointer /*data*/) {
  g_value_set_double(to, g_value_get_int(from));
  return TRUE;
}

// The session's property names are built from the slot: "first-colour" gives "shows-first-colour",
// "first-colour-title" and "first-colour-problem". A misspelt slot compiles and fails only at run
// time.
void bindColour(PadlumeSession* session, PadlumeColourRow* row, const std::string& slot) {
  auto sync = G_BINDING_SYNC_CREATE;
  g_object_bind_property(session, ("shows-" + slot).c_str(), row, "visible", sync);
  g_object_bind_property(session, (slot + "-title").c_str(), row, "title", sync);
  g_object_bind_property(session, (slot + "-problem").c_str(), row, "problem", sync);
  // Both ways, so that typing reaches the session; at creation the session's text is copied to the
  // row, not the reverse.
  g_object_bind_property(session, slot.c_str(), row, "text",
                         static_cast<GBindingFlags>(sync | G_BINDING_BIDIRECTIONAL));
  // One way: a colour picked in the row goes back through pickedColour() instead.
  g_object_bind_property_full(session, slot.c_str(), row, "colour", sync, rgbaOfText, nullptr,
                              nullptr, nullptr);
}

void pickedColour(PadlumeLightingGroup* self, PadlumeColourRow* row, int slot) {
  GdkRGBA* rgba = nullptr;
  g_object_get(row, "colour", &rgba, nullptr);
  if (rgba == nullptr || self->session == nullptr) return;
  // Maps 0..1 to 0..255, to the nearest step: 0.5 gives 127.5 and so 128. The clamp keeps an
  // out-of-range component from wrapping in the 8-bit result.
  auto channel = [](float value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
  };
  padlume::desktop::pickColour(
      self->session, slot,
      padlume::protocol::RGB{channel(rgba->red), channel(rgba->green), channel(rgba->blue)});
  gdk_rgba_free(rgba);
}

// The slot numbers count from 0, and must agree with the row that is read.
void onFirstColourPicked(PadlumeLightingGroup* self) {
  pickedColour(self, self->first_colour_row, 0);
}
void onSecondColourPicked(PadlumeLightingGroup* self) {
  pickedColour(self, self->second_colour_row, 1);
}

void dispose(GObject* object) {
  auto* self = PADLUME_LIGHTING_GROUP(object);
  // The bindings need no disconnecting: GObject drops a binding once either of its ends is
  // finalized.
  g_clear_object(&self->session);
  gtk_widget_dispose_template(GTK_WIDGET(object), PADLUME_TYPE_LIGHTING_GROUP);
  G_OBJECT_CLASS(padlume_lighting_group_parent_class)->dispose(object);
}

}  // namespace

static void padlume_lighting_group_class_init(PadlumeLightingGroupClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  // GtkBuilder looks types up by name, so the colour row's type has to be registered before the
  // template that uses it is built.
  g_type_ensure(PADLUME_TYPE_COLOUR_ROW);
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/io/github/padlume/Padlume/lighting_group.ui");
  gtk_widget_class_bind_template_child(widget_class, PadlumeLightingGroup, modes);
  gtk_widget_class_bind_template_child(widget_class, PadlumeLightingGroup, two_colours_row);
  gtk_widget_class_bind_template_child(widget_class, PadlumeLightingGroup, first_colour_row);
  gtk_widget_class_bind_template_child(widget_class, PadlumeLightingGroup, second_colour_row);
  gtk_widget_class_bind_template_child(widget_class, PadlumeLightingGroup, brightness_adjustment);
  gtk_widget_class_bind_template_child(widget_class, PadlumeLightingGroup, status_label);
  gtk_widget_class_bind_template_callback(widget_class, onFirstColourPicked);
  gtk_widget_class_bind_template_callback(widget_class, onSecondColourPicked);
}

static void padlume_lighting_group_init(PadlumeLightingGroup* self) {
  gtk_widget_init_template(GTK_WIDGET(self));
  // Only after the template is built: until then the modes box is null.
  offerModes(self);
}

namespace padlume::desktop {

// Meant to be called once; a second session is refused with a critical warning, since the bindings
// to the first would still be in place.
void setLightingSession(PadlumeLightingGroup* self, PadlumeSession* session) {
  g_return_if_fail(self->session == nullptr);
  self->session = PADLUME_SESSION(g_object_ref(session));
  auto sync = G_BINDING_SYNC_CREATE;
  g_object_bind_property(session, "takes-two-colours", self->two_colours_row, "visible", sync);
  g_object_bind_property(session, "two-colours-title", self->two_colours_row, "title", sync);
  bindColour(session, self->first_colour_row, "first-colour");
  bindColour(session, self->second_colour_row, "second-colour");
  // The first function converts from session to slider, the second from slider to session. The
  // session's level is copied to the slider at once.
  g_object_bind_property_full(session, "brightness", self->brightness_adjustment, "value",
                              static_cast<GBindingFlags>(sync | G_BINDING_BIDIRECTIONAL),
                              valueOfLevel, levelOfValue, nullptr, nullptr);
  g_object_bind_property(session, "status", self->status_label, "label", sync);
}

}  // namespace padlume::desktop
