// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/colour_row.h"

#include <array>
#include <string>

#include "desktop/model/translate.h"

// GObject's names for the instance struct.
struct _PadlumeColourRow {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  AdwActionRow parent_instance;
  // Both controls are template children: null until gtk_widget_init_template runs, cleared again
  // by dispose. The row adds no reference of its own.
  GtkEntry* entry;
  GtkColorButton* button;
};

G_DEFINE_FINAL_TYPE(PadlumeColourRow, padlume_colour_row, ADW_TYPE_ACTION_ROW)

namespace {

using padlume::desktop::_;
using padlume::desktop::printed;

// Property ids start at 1 because GObject reserves 0, so PropCount is also the array size and slot
// 0 of properties stays null.
enum Property : guint { PropText = 1, PropProblem, PropColour, PropCount };
// GObject keeps a class\'s property specifications and signal ids for the
// process, as globals.
std::array<GParamSpec*, PropCount>
    properties{};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
enum Signal : guint { SignalPicked, SignalCount };
std::array<guint, SignalCount>
    signals{};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The -1 ends the variadic list of property and value pairs.
void setLabel(GtkWidget* widget, const std::string& label) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
}

// The entry is labelled by the row's title (its activatable widget); the
// button is named after it: a screen reader names what has the focus. A
// colour button is a frame around the button that takes the focus, so the
// inner button gets the name too.
void nameControls(PadlumeColourRow* self) {
  // The row titled "Left colour" gives its button the name and tooltip "Left colour picker".
  std::string title = adw_preferences_row_get_title(ADW_PREFERENCES_ROW(self));
  // Translators: %s is a colour's title, such as "Colour" or "Left colour".
  std::string picker = printed(_("%s picker"), title.c_str());
  setLabel(GTK_WIDGET(self->button), picker);
  gtk_widget_set_tooltip_text(GTK_WIDGET(self->button), picker.c_str());
  // The type check also fails on a null child, so a button without an inner button is simply left
  // with the outer name.
  if (GtkWidget* inner = gtk_widget_get_first_child(GTK_WIDGET(self->button));
      GTK_IS_BUTTON(inner)) {
    setLabel(inner, picker);
  }
}

// Null and the empty string both mean that there is no problem. The subtitle is the only store of
// the text: getProperty reads "problem" back from it, so anything else that sets the subtitle
// changes the property's value.
void showProblem(PadlumeColourRow* self, const char* problem) {
  bool wrong = problem != nullptr && problem[0] != '\0';
  adw_action_row_set_subtitle(ADW_ACTION_ROW(self), wrong ? problem : "");
  if (wrong) {
    gtk_widget_add_css_class(GTK_WIDGET(self->entry), "error");
    // The style class marks the entry for the eye and the invalid state marks it for assistive
    // technology, so the two are set and cleared together.
    gtk_accessible_update_state(GTK_ACCESSIBLE(self->entry), GTK_ACCESSIBLE_STATE_INVALID,
                                GTK_ACCESSIBLE_INVALID_TRUE, -1);
  } else {
    gtk_widget_remove_css_class(GTK_WIDGET(self->entry), "error");
    gtk_accessible_reset_state(GTK_ACCESSIBLE(self->entry), GTK_ACCESSIBLE_STATE_INVALID);
  }
}

// The button holds the new colour already and setProperty has not run, so the change has to be
// notified by hand. The notification precedes the signal so that whatever is bound to "colour" is
// up to date when the handlers of "picked" run.
void onColourSet(PadlumeColourRow* self) {
  g_object_notify_by_pspec(G_OBJECT(self), properties[PropColour]);
  g_signal_emit(self, signals[SignalPicked], 0);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  auto* self = PADLUME_COLOUR_ROW(object);
  switch (id) {
    case PropText:
      g_value_set_string(value, gtk_editable_get_text(GTK_EDITABLE(self->entry)));
      break;
    case PropProblem:
      g_value_set_string(value, adw_action_row_get_subtitle(ADW_ACTION_ROW(self)));
      break;
    case PropColour: {
      GdkRGBA rgba{};
      gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(self->button), &rgba);
      // The value takes a copy, so the local may go out of scope.
      g_value_set_boxed(value, &rgba);
      break;
    }
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  auto* self = PADLUME_COLOUR_ROW(object);
  switch (id) {
    case PropText: {
      const char* text = g_value_get_string(value);
      // Setting the same text would move the cursor.
      if (g_strcmp0(text, gtk_editable_get_text(GTK_EDITABLE(self->entry))) != 0) {
        // g_strcmp0 tells null from the empty string, so a null text always gets here and empties
        // the entry. A real change makes the entry emit "changed", whose handler from the init
        // function notifies "text".
        gtk_editable_set_text(GTK_EDITABLE(self->entry), text == nullptr ? "" : text);
      }
      break;
    }
    case PropProblem: showProblem(self, g_value_get_string(value)); break;
    case PropColour: {
      const auto* rgba = static_cast<const GdkRGBA*>(g_value_get_boxed(value));
      // A null colour leaves the button as it is. This path does not emit "picked" itself, which
      // onColourSet does.
      if (rgba != nullptr) gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(self->button), rgba);
      break;
    }
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void dispose(GObject* object) {
  // Releases the template's children and clears the two pointers, before the parent class takes
  // down the rest of the widget.
  gtk_widget_dispose_template(GTK_WIDGET(object), PADLUME_TYPE_COLOUR_ROW);
  G_OBJECT_CLASS(padlume_colour_row_parent_class)->dispose(object);
}

}  // namespace

static void padlume_colour_row_class_init(PadlumeColourRowClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = getProperty;
  object_class->set_property = setProperty;
  object_class->dispose = dispose;
  // Without G_PARAM_EXPLICIT_NOTIFY, GObject notifies after every set, even where setProperty kept
  // the old text or ignored a null colour.
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  properties[PropText] = g_param_spec_string("text", nullptr, nullptr, "", flags);
  properties[PropProblem] = g_param_spec_string("problem", nullptr, nullptr, "", flags);
  properties[PropColour] = g_param_spec_boxed("colour", nullptr, nullptr, GDK_TYPE_RGBA, flags);
  g_object_class_install_properties(object_class, PropCount, properties.data());
  // The signal has no default handler and carries no arguments: a handler reads the colour from
  // the "colour" property.
  signals[SignalPicked] = g_signal_new("picked", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                                       nullptr, nullptr, nullptr, G_TYPE_NONE, 0);

  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  gtk_widget_class_set_template_from_resource(widget_class,
                                              "/io/github/padlume/Padlume/colour_row.ui");
  // The member names double as the ids of the objects in the template, so renaming one means
  // renaming it in the .ui resource too.
  gtk_widget_class_bind_template_child(widget_class, PadlumeColourRow, entry);
  gtk_widget_class_bind_template_child(widget_class, PadlumeColourRow, button);
  // The function is registered under its own C++ name, by which a template refers to it.
  gtk_widget_class_bind_template_callback(widget_class, onColourSet);
}

static void padlume_colour_row_init(PadlumeColourRow* self) {
  // This has to come first, since the connections and nameControls below use the entry and the
  // button.
  gtk_widget_init_template(GTK_WIDGET(self));
  g_signal_connect(self, "notify::title",
                   G_CALLBACK(+[](PadlumeColourRow* row, GParamSpec* /*spec*/, gpointer /*data*/) {
                     nameControls(row);
                   }),
                   nullptr);
  // The entry's text reaches the "text" property as it is typed.
  g_signal_connect_swapped(self->entry, "changed", G_CALLBACK(+[](PadlumeColourRow* row) {
                             g_object_notify_by_pspec(G_OBJECT(row), properties[PropText]);
                           }),
                           self);
  // The notify handler only covers later changes of the title, so the names for the present one
  // are set here.
  nameControls(self);
}
