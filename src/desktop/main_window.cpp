// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/main_window.h"

#include <cmath>

#include "desktop/glib_ptr.h"
#include "desktop/model/service_trouble.h"
#include "desktop/model/translate.h"

namespace padlume::desktop {

namespace {

// Has to match the path at which the UI file is compiled in; GTK ends the program if the resource
// is not found.
constexpr const char* kResource = "/io/github/padlume/Padlume/main_window.ui";

// Toasts, rows' titles and the status page read Pango markup; the
// service's words and the devices' names are shown as they are.
std::string escaped(const std::string& text) {
  // GLib allocates the escaped copy, and CharsPtr frees it after the return value is made. An
  // ampersand in a product's name would otherwise make the markup invalid.
  CharsPtr markup(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
  return markup.get();
}

// What the list says of a controller besides its product.
std::string controllerFacts(const Controller& controller) {
  // The port comes first and is there for every controller; the rest is added only where there is
  // something to say. Path "1-2" with no serial, driver "xpad" and access "granted" reads,
  // untranslated, "Port 1-2 · xpad holds it".
  std::vector<std::string> facts;
  facts.push_back(translated(N_("Port {}"), controller.usbPath));
  if (!controller.serial.empty()) facts.push_back(translated(N_("serial {}"), controller.serial));
  if (!controller.driver.empty()) {
    facts.push_back(translated(N_("{} holds it"), controller.driver));
  }
  // An empty access word is treated as nothing to report, not as a refusal.
  if (controller.access != "granted" && !controller.access.empty()) {
    facts.push_back(translated(N_("the service may not open it (access {})"), controller.access));
  }
  std::string text;
  for (const std::string& fact : facts) {
    if (!text.empty()) text += " · ";
    text += fact;
  }
  return text;
}

std::string controllerTitle(const Controller& controller) {
  if (!controller.product.empty()) return controller.product;
  return _("Controller");
}

// A title of the core's mode table, translated.
std::string titleOf(std::string_view title) { return translate(std::string(title).c_str()); }

// The mode box offers the modes of the core's table, in its order.
void offerModes(AdwComboRow* row) {
  GtkStringList* titles = gtk_string_list_new(nullptr);
  for (const LightingModeEntry& mode : lightingModes()) {
    gtk_string_list_append(titles, titleOf(mode.titles.mode).c_str());
  }
  // The row takes its own reference to the model, so the one from its creation is dropped below. A
  // title's position here is the mode's index in lightingModes(), which both the selection handler
  // and refreshLighting() rely on.
  adw_combo_row_set_model(row, G_LIST_MODEL(titles));
  g_object_unref(titles);
}

// The inverse of rgbOf() and fully opaque: 128 becomes about 0.502, which rgbOf() rounds back to
// 128.
GdkRGBA rgbaOf(protocol::RGB colour) {
  return GdkRGBA{static_cast<float>(colour.R) / 255.0F, static_cast<float>(colour.G) / 255.0F,
                 static_cast<float>(colour.B) / 255.0F, 1.0F};
}

protocol::RGB rgbOf(const GdkRGBA& rgba) {
  // Clamped before scaling, so that a component slightly above 1 gives 255 and does not wrap;
  // lround picks the nearest step, 0.5 giving 128.
  auto channel = [](float value) {
    return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
  };
  return protocol::RGB{channel(rgba.red), channel(rgba.green), channel(rgba.blue)};
}

// A profile as one line for a row's subtitle.
std::string oneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      // A line break becomes a separator unless the line is empty or ends in a space already, so
      // leading and doubled breaks add nothing. "a", break, "b", break, break gives "a; b; ", and
      // the loop at the end trims it to "a; b".
      if (!line.empty() && line.back() != ' ') line += "; ";
    } else {
      line += c;
    }
  }
  while (line.ends_with(' ') || line.ends_with(';')) line.pop_back();
  return line;
}

void setLabel(GtkWidget* widget, const std::string& label) {
  // The -1 ends the list of properties; without it GTK would read on past the arguments.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
}

// A colour button is a frame around the button that takes the focus; a
// screen reader names what has the focus, so the inner button gets the name.
void setColourButtonLabel(GtkWidget* colourButton, const std::string& label) {
  setLabel(colourButton, label);
  // GTK_IS_BUTTON is false for null, so a widget with no child is passed over.
  if (GtkWidget* inner = gtk_widget_get_first_child(colourButton); GTK_IS_BUTTON(inner)) {
    setLabel(inner, label);
  }
}

// A button with a mnemonic is labelled by its label widget already; its
// own label property would add the text again, underscore and all (GTK
// 4.8 reads both). So for every such button under `top`, the dialogs'
// buttons that libadwaita makes among them.
void nameButtonsByShownLabel(GtkWidget* top) {
  if (GTK_IS_BUTTON(top) && gtk_button_get_use_underline(GTK_BUTTON(top))) {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(top), GTK_ACCESSIBLE_PROPERTY_LABEL);
  }
  // Walks the whole widget tree, depth first. It sees only the widgets that exist at the call, so
  // it has to run after a window or dialog is filled.
  for (GtkWidget* child = gtk_widget_get_first_child(top); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    nameButtonsByShownLabel(child);
  }
}

// A question with a cancel and one other answer; `answered` runs for the
// other one.
void ask(GtkWindow* parent, const std::string& heading, const std::string& body, const char* answer,
         AdwResponseAppearance look, std::function<void()> answered) {
  // Returns as soon as the dialog is shown; the answer comes later, from the main loop. Whatever
  // `answered` uses must therefore live as long as the dialog, and may have changed by then.
  GtkWidget* dialog = adw_message_dialog_new(parent, heading.c_str(), body.c_str());
  adw_message_dialog_add_responses(ADW_MESSAGE_DIALOG(dialog), "cancel", _("_Cancel"), "answer",
                                   answer, nullptr);
  adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), "answer", look);
  // Cancel is what Enter picks, and closing the dialog or pressing Escape counts as cancel too, so
  // the other answer takes a deliberate choice.
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "cancel");
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "cancel");
  // On the heap because it outlives this call. The signal's closure owns it and deletes it when
  // the handler goes with the dialog, whichever answer was given.
  auto* callback = new std::function<void()>(std::move(answered));  // NOLINT
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](AdwMessageDialog* /*dialog*/, const char* response, gpointer data) {
        if (g_strcmp0(response, "answer") == 0) (*static_cast<std::function<void()>*>(data))();
      }),
      callback,
      [](gpointer data, GClosure* /*closure*/) {
        delete static_cast<std::function<void()>*>(data);  // NOLINT
      },
      G_CONNECT_DEFAULT);
  // Its answer calls into the window: it goes when the window goes.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // After the responses are added, as their buttons do not exist before.
  nameButtonsByShownLabel(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Logs (G_MESSAGES_DEBUG=padlume-desktop) once the frame that shows the
// widget as it is now has been painted: what the launch benchmark waits for.
void logWhenPainted(GtkWidget* widget, const std::string& message) {
  // A tick callback runs early in a frame, before its layout and painting, so after-paint of the
  // same clock tells when that frame is done. G_SOURCE_REMOVE makes it run once.
  gtk_widget_add_tick_callback(
      widget,
      +[](GtkWidget* /*widget*/, GdkFrameClock* clock, gpointer line) {
        // The handler gets its own copy of the message: the tick callback's copy is freed as soon
        // as that callback is removed.
        g_signal_connect_data(
            clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* painted, gpointer text) {
              g_debug("%s", static_cast<const char*>(text));
              // One line per call: after the first paint the handler takes itself off the clock.
              // The string's address serves to find it, as no other connection has the same data.
              g_signal_handlers_disconnect_by_data(painted, text);
            }),
            g_strdup(static_cast<const char*>(line)),
            [](gpointer text, GClosure* /*closure*/) { g_free(text); }, G_CONNECT_DEFAULT);
        return G_SOURCE_REMOVE;
      },
      g_strdup(message.c_str()), g_free);
}

}  // namespace

MainWindow* MainWindow::Open(AdwApplication* application) {
  // Owned by its window, not by the caller: the "destroy" handler deletes it, so the returned
  // pointer is good only until the window is destroyed.
  auto* self = new MainWindow(application);  // NOLINT(cppcoreguidelines-owning-memory)
  gtk_window_present(self->window_);
  return self;
}

// Changes from the service go to the model, and the model's subscription redraws the window; the
// client's callbacks do not touch the lists themselves. window_ is looked up in builder_, so the
// class must declare builder_ before it: members are initialised in the order of declaration.
MainWindow::MainWindow(AdwApplication* application)
    : client_(ServiceClient::Events{
          .added = [this](Controller controller) { model_.addController(std::move(controller)); },
          .removed = [this](const std::string& usbPath) { model_.removeController(usbPath); },
          .vanished = [this] { model_.clearControllers(); },
          .failed =
              [this](const CallError& error) {
                ServiceTrouble trouble = serviceTrouble(error.name, error.message);
                showError(trouble.summary + " " + trouble.advice, trouble.details);
              },
      }),
      notes_(g_get_user_config_dir()),
      builder_(gtk_builder_new_from_resource(kResource)),
      window_(GTK_WINDOW(gtk_builder_get_object(builder_, "window"))) {
  gtk_window_set_application(window_, GTK_APPLICATION(application));
  // The one path from model to widgets: the signal handlers change the model and leave the drawing
  // to refresh().
  model_.subscribe([this] { refresh(); });
  // Before connectSignals(), so that the selection the row makes on getting its titles is not
  // taken for the user's choice.
  offerModes(widget<AdwComboRow>("mode_row"));
  nameButtonsByShownLabel(GTK_WIDGET(window_));
  connectSignals();
  refresh();
  // Last, so that the first controllers and errors find the signals connected and the widgets
  // filled.
  client_.start();
}

// Drops only the builder's reference. The window is not destroyed here, since this runs from the
// window's own "destroy" signal.
MainWindow::~MainWindow() { g_object_unref(builder_); }

// Finds a widget by its id in the UI file; the pointer is borrowed. The cast is unchecked: a wrong
// id gives null and a wrong T goes unnoticed, so ids and types must be kept in step with the file
// by hand.
template <typename T>
T* MainWindow::widget(const char* id) const {
  return reinterpret_cast<T*>(gtk_builder_get_object(builder_, id));  // NOLINT
}

// The handlers capture nothing, so that they convert to C function pointers; the window comes in
// as the data argument. Several of these signals fire for changes made by code as well as by the
// user, and those handlers return while updating_ is set: otherwise refresh() would feed its own
// changes back into the model.
void MainWindow::connectSignals() {
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget* /*window*/, gpointer data) {
                     delete static_cast<MainWindow*>(data);  // NOLINT
                   }),
                   this);
  // TRUE stops the close, and the window stays while the question is open.
  g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow* /*window*/, gpointer data) {
                     return static_cast<MainWindow*>(data)->askBeforeClose() ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(widget<GtkInfoBar>("error_bar"), "response",
                   G_CALLBACK(+[](GtkInfoBar* bar, int /*response*/, gpointer /*data*/) {
                     // Hidden, not only folded away: a screen reader then
                     // no longer finds the old error.
                     gtk_info_bar_set_revealed(bar, FALSE);
                     gtk_widget_set_visible(GTK_WIDGET(bar), FALSE);
                   }),
                   nullptr);
  g_signal_connect(widget<GtkListBox>("controller_list"), "row-selected",
                   G_CALLBACK(+[](GtkListBox* /*list*/, GtkListBoxRow* row, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     // The row is null when the selection is cleared, as happens while
                     // refreshControllers() removes the old rows.
                     if (self->updating_ || row == nullptr) return;
                     int index = gtk_list_box_row_get_index(row);
                     // The rows and rows_ are in the same order, so the index leads to the
                     // controller; the test guards the lookup should they differ for a moment.
                     if (index < 0 || static_cast<size_t>(index) >= self->rows_.size()) return;
                     (void)self->model_.choose(self->rows_[static_cast<size_t>(index)].usbPath);
                   }),
                   this);
  g_signal_connect(widget<AdwComboRow>("mode_row"), "notify::selected",
                   G_CALLBACK(+[](AdwComboRow* row, GParamSpec* /*property*/, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     if (self->updating_) return;
                     guint selected = adw_combo_row_get_selected(row);
                     // With nothing selected GTK reports its invalid position, the largest guint,
                     // which fails this test too.
                     if (selected < lightingModes().size()) {
                       self->model_.setMode(lightingModes()[selected].mode);
                     }
                   }),
                   this);
  g_signal_connect(widget<GtkSwitch>("second_colour_switch"), "notify::active",
                   G_CALLBACK(+[](GtkSwitch* toggle, GParamSpec* /*property*/, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     if (self->updating_) return;
                     (void)self->model_.setColourCount(gtk_switch_get_active(toggle) ? 2 : 1);
                   }),
                   this);
  // Both slots share the same handlers. The data argument is taken by the window, so each widget
  // carries its slot number itself.
  for (int slot = 0; slot < kMaxColours; ++slot) {
    std::string entryId = fmt::format("colour_entry_{}", slot);
    std::string buttonId = fmt::format("colour_button_{}", slot);
    GtkEditable* entry = widget<GtkEditable>(entryId.c_str());
    GtkColorChooser* button = widget<GtkColorChooser>(buttonId.c_str());
    // Slot 0 is stored as a null pointer, which also reads back as 0.
    g_object_set_data(G_OBJECT(entry), "slot", GINT_TO_POINTER(slot));
    g_object_set_data(G_OBJECT(button), "slot", GINT_TO_POINTER(slot));
    g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer data) {
                       auto* self = static_cast<MainWindow*>(data);
                       // Each keystroke goes to the model, unfinished text included;
                       // refreshLighting() then marks the entry if the text has a problem.
                       if (self->updating_) return;
                       int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(editable), "slot"));
                       (void)self->model_.setColourText(index, gtk_editable_get_text(editable));
                     }),
                     this);
    // color-set comes from the user's choice only, not from refresh().
    g_signal_connect(button, "color-set", G_CALLBACK(+[](GtkColorButton* chooser, gpointer data) {
                       auto* self = static_cast<MainWindow*>(data);
                       int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(chooser), "slot"));
                       GdkRGBA rgba{};
                       // The picked colour takes the same way as typed text: it is written out as
                       // a string and given to setColourText().
                       gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &rgba);
                       (void)self->model_.setColourText(index, rgbOf(rgba).String());
                     }),
                     this);
  }
  // The model follows the scale as it moves; only the Apply button sends.
  g_signal_connect(
      widget<GtkRange>("brightness_scale"), "value-changed",
      G_CALLBACK(+[](GtkRange* range, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // The scale yields fractions while the model takes whole levels: 49.6 is passed on as 50.
        if (self->updating_) return;
        (void)self->model_.setBrightness(static_cast<int>(std::lround(gtk_range_get_value(range))));
      }),
      this);
  auto onClick = [this](const char* id, void (*handler)(GtkButton*, gpointer)) {
    g_signal_connect(widget<GtkButton>(id), "clicked", G_CALLBACK(handler), this);
  };
  onClick(
      "apply_button", +[](GtkButton* /*button*/, gpointer data) {
        static_cast<MainWindow*>(data)->askThenApply();
      });
  onClick(
      "inspect_button",
      +[](GtkButton* /*button*/, gpointer data) { static_cast<MainWindow*>(data)->inspect(); });
  // The flag tells the two save buttons apart: false saves for the chosen controller's port, true
  // for all ports.
  onClick(
      "save_port_button", +[](GtkButton* /*button*/, gpointer data) {
        static_cast<MainWindow*>(data)->saveProfile(false);
      });
  onClick(
      "save_all_button", +[](GtkButton* /*button*/, gpointer data) {
        static_cast<MainWindow*>(data)->saveProfile(true);
      });
}

// Brings every widget in line with the model, and runs after any change to it. The steps in
// between may set widgets freely, because updating_ silences the handlers that would report the
// changes as the user's.
void MainWindow::refresh() {
  updating_ = true;
  refreshControllers();
  refreshLighting();
  const Controller* chosen = model_.chosen();
  std::string port = chosen == nullptr ? std::string() : chosen->usbPath;
  // The service is asked for profiles only when the chosen port changes. Without this test, each
  // step of the brightness scale would send two requests.
  if (port != profilePort_) {
    profilePort_ = port;
    // Empty means not answered yet, so the rows do not show the previous port's profile while the
    // new one is on its way.
    portProfile_.reset();
    commonProfile_.reset();
    if (chosen != nullptr) fetchProfiles();
  }
  refreshProfiles();
  updating_ = false;
}

// Makes the list match the model, then the list's selection match the model's choice. The two are
// separate because the choice can change while the controllers stay the same.
void MainWindow::refreshControllers() {
  const auto& controllers = model_.controllers();
  gtk_stack_set_visible_child_name(widget<GtkStack>("stack"),
                                   controllers.empty() ? "empty" : "controllers");
  auto* list = widget<GtkListBox>("controller_list");
  // Rebuilt whole when a controller came, went or changed (a handful of
  // rows); the lighting's changes leave the rows and their focus alone.
  if (controllers != rows_) {
    // Removing a row moves the next one up to be the first child, so the loop ends when the list
    // is empty.
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(list))) {
      gtk_list_box_remove(list, child);
    }
    for (const Controller& controller : controllers) {
      GtkWidget* row = adw_action_row_new();
      // The title and subtitle are escaped as markup; the accessible description further down is
      // plain text and is not.
      adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row),
                                    escaped(controllerTitle(controller)).c_str());
      adw_action_row_set_subtitle(ADW_ACTION_ROW(row),
                                  escaped(controllerFacts(controller)).c_str());
      GtkWidget* icon = gtk_image_new_from_icon_name("io.github.padlume.Padlume-symbolic");
      // The row's own label says it all; the icon is decoration.
      gtk_accessible_update_property(GTK_ACCESSIBLE(icon), GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
      adw_action_row_add_prefix(ADW_ACTION_ROW(row), icon);
      // Named by its title; the facts are its description.
      gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                     controllerFacts(controller).c_str(), -1);
      gtk_list_box_append(list, row);
    }
    // Kept as the record of what the list shows: the next refresh compares against it, and the
    // row-selected handler looks its index up in it.
    rows_ = controllers;
    // Logged once in the window's life, for the first list that is not empty.
    if (!rows_.empty() && !shownLogged_) {
      shownLogged_ = true;
      logWhenPainted(GTK_WIDGET(list),
                     fmt::format("the window shows {} controller(s)", rows_.size()));
    }
  }
  const Controller* chosen = model_.chosen();
  for (size_t index = 0; index < rows_.size(); ++index) {
    // Matched by USB path, since rows_ holds copies and not the model's own objects.
    if (chosen == nullptr || rows_[index].usbPath != chosen->usbPath) continue;
    GtkListBoxRow* row = gtk_list_box_get_row_at_index(list, static_cast<int>(index));
    // A rebuilt list has no selection, so the chosen row is selected again; a row that is still
    // selected is left alone.
    if (row != nullptr && gtk_list_box_get_selected_row(list) != row) {
      gtk_list_box_select_row(list, row);
    }
  }
}

// Shows the model's lighting. Where a write would disturb the user, as in the entries and the
// scale, the widget is first compared with the model and left alone when they agree.
void MainWindow::refreshLighting() {
  const Lighting& lighting = model_.lighting();
  const LightingModeEntry& mode = lightingMode(lighting.mode());
  auto* modeRow = widget<AdwComboRow>("mode_row");
  for (guint index = 0; index < lightingModes().size(); ++index) {
    if (lightingModes()[index].mode == mode.mode && adw_combo_row_get_selected(modeRow) != index) {
      adw_combo_row_set_selected(modeRow, index);
    }
  }
  auto* secondColourRow = widget<GtkWidget>("second_colour_row");
  // The switch between one and two colours makes sense only in a mode whose number of colours may
  // vary.
  gtk_widget_set_visible(secondColourRow, mode.minColours != mode.maxColours);
  // A mode with no title for this row leaves the previous one in place.
  if (!mode.titles.secondColour.empty()) {
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(secondColourRow),
                                  titleOf(mode.titles.secondColour).c_str());
  }
  gtk_switch_set_active(widget<GtkSwitch>("second_colour_switch"), lighting.colourCount() == 2);

  const std::array<std::string, kMaxColours> titles = {titleOf(mode.titles.colours[0]),
                                                       titleOf(mode.titles.colours[1])};
  for (int slot = 0; slot < kMaxColours; ++slot) {
    std::string rowId = fmt::format("colour_row_{}", slot);
    std::string entryId = fmt::format("colour_entry_{}", slot);
    std::string buttonId = fmt::format("colour_button_{}", slot);
    auto* row = widget<GtkWidget>(rowId.c_str());
    auto* entry = widget<GtkWidget>(entryId.c_str());
    auto* button = widget<GtkWidget>(buttonId.c_str());
    // Slots count from 0: with one colour only slot 0 is shown, with two both are, with none
    // neither.
    gtk_widget_set_visible(row, slot < lighting.colourCount());
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), titles[slot].c_str());
    setLabel(entry, translated(N_("{}, as hexadecimal RRGGBB"), titles[slot]));
    setColourButtonLabel(button, translated(N_("{}, pick"), titles[slot]));

    const std::string& text = lighting.colourText(slot);
    // The model's text usually came from this entry. Setting it again would move the cursor at
    // each keystroke.
    if (text != gtk_editable_get_text(GTK_EDITABLE(entry))) {
      gtk_editable_set_text(GTK_EDITABLE(entry), text.c_str());
    }
    // Empty means the text is fine. Otherwise the words go under the title, and the entry is
    // marked twice: by colour, and by a state that a screen reader can tell.
    std::string problem = lighting.colourProblem(slot);
    adw_action_row_set_subtitle(ADW_ACTION_ROW(row), problem.c_str());
    if (problem.empty()) {
      gtk_widget_remove_css_class(entry, "error");
      gtk_accessible_reset_state(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_STATE_INVALID);
      // The button follows only text that parses; while the text is wrong, it keeps the last good
      // colour.
      auto colour = parseColour(text);
      if (colour) {
        GdkRGBA rgba = rgbaOf(*colour);
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(button), &rgba);
      }
    } else {
      gtk_widget_add_css_class(entry, "error");
      gtk_accessible_update_state(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_STATE_INVALID,
                                  GTK_ACCESSIBLE_INVALID_TRUE, -1);
    }
  }

  auto* scale = widget<GtkRange>("brightness_scale");
  // Compared after rounding: at 49.6 the model has 50, so the scale stays where it is and does not
  // jump under the user's pointer.
  if (std::lround(gtk_range_get_value(scale)) != lighting.brightness()) {
    gtk_range_set_value(scale, lighting.brightness());
  }

  gtk_widget_set_sensitive(widget<GtkWidget>("apply_button"), model_.canApply() ? TRUE : FALSE);
  bool chosen = model_.chosen() != nullptr;
  gtk_widget_set_sensitive(widget<GtkWidget>("inspect_button"), chosen ? TRUE : FALSE);
  // Saving needs both a controller and a lighting that can be written as a profile; profileText()
  // is empty when it cannot.
  bool profile = chosen && lighting.profileText().has_value();
  gtk_widget_set_sensitive(widget<GtkWidget>("save_port_button"), profile ? TRUE : FALSE);
  gtk_widget_set_sensitive(widget<GtkWidget>("save_all_button"), profile ? TRUE : FALSE);

  // The first case that fits wins: a request under way, then the last one applied, then changes
  // not sent, then a hint. With no controller and nothing else to say, the label is empty.
  std::string applied;
  if (model_.applying()) {
    applied = _("Applying…");
  } else if (const auto& last = model_.lastApplied()) {
    applied = translated(N_("Last applied from here to port {}: {}"), last->usbPath,
                         oneLine(last->profile));
  } else if (model_.hasUnsentChanges()) {
    applied = _("Not applied yet");
  } else if (model_.chosen() != nullptr) {
    applied = _("Change the lighting, then apply it.");
  }
  // Joins only the "Last applied" text as a second line: the other cases either are still applying
  // or say already that nothing was sent.
  if (model_.lastApplied() && model_.hasUnsentChanges() && !model_.applying()) {
    applied += "\n";
    applied += _("Changes not yet sent");
  }
  gtk_label_set_text(widget<GtkLabel>("applied_label"), applied.c_str());
}

void MainWindow::refreshProfiles() {
  // Two levels of optional: the outer one is empty until the service has answered, the inner one
  // is empty when no profile was found.
  auto describe = [](const std::optional<std::optional<std::string>>& profile) {
    if (!profile) return std::string(_("Asking the service…"));
    if (!*profile) return std::string(_("None saved"));
    return oneLine(**profile);
  };
  std::string portTitle =
      profilePort_.empty() ? std::string(_("This port")) : translated(N_("Port {}"), profilePort_);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(widget<GtkWidget>("port_profile_row")),
                                portTitle.c_str());
  adw_action_row_set_subtitle(widget<AdwActionRow>("port_profile_row"),
                              describe(portProfile_).c_str());
  adw_action_row_set_subtitle(widget<AdwActionRow>("common_profile_row"),
                              describe(commonProfile_).c_str());
}

// Sends two independent requests, whose answers may come in either order; each fills its own field
// and redraws the rows.
void MainWindow::fetchProfiles() {
  std::string port = profilePort_;
  client_.getProfile(port, [this, port](CallResult<std::optional<std::string>> answer) {
    // The user may have chosen another controller since. An answer for the old port is dropped, or
    // it would show under the new port's title.
    if (port != profilePort_) return;
    if (!answer) {
      showError(
          translated(N_("Cannot read the profile of port {}: {}"), port, answer.error().message));
      // Sets the outer optional with an empty inner one, which ends the "Asking" text; reset()
      // would keep it on show.
      portProfile_ = std::optional<std::string>();
    } else {
      portProfile_ = std::move(*answer);
    }
    refreshProfiles();
  });
  // An empty port stands for the profile shared by all ports. Its answer does not depend on the
  // choice, so it is taken without comparing ports.
  client_.getProfile("", [this](CallResult<std::optional<std::string>> answer) {
    commonProfile_ = answer ? std::move(*answer) : std::optional<std::string>();
    if (!answer) {
      showError(
          translated(N_("Cannot read the profile for all ports: {}"), answer.error().message));
    }
    refreshProfiles();
  });
}

void MainWindow::askThenApply() {
  if (!model_.canApply()) return;
  // Once the note is dismissed, Apply sends directly.
  if (notes_.dismissed(kReconnectNote)) {
    sendApply();
    return;
  }
  ask(window_, _("The Controller Reconnects"),
      _("To change the lighting, the controller is taken from its driver for a moment: a running "
        "game sees the controller disconnect and reconnect. This note is shown once."),
      _("_Apply"), ADW_RESPONSE_SUGGESTED, [this] {
        // Remembered only when the user goes on: after a cancel the note comes back next time. If
        // it cannot be stored, the error is shown and the lighting is sent all the same.
        if (auto saved = notes_.dismiss(kReconnectNote); !saved) {
          showError(
              translated(N_("Cannot remember the dismissed note: {}"), saved.error().Message()));
        }
        sendApply();
      });
}

void MainWindow::sendApply() {
  const Controller* chosen = model_.chosen();
  // Looked up again, not passed in: the controller may have been unplugged while the question was
  // open.
  if (chosen == nullptr) return;
  // Copied before beginApply() changes the model, so that the call below does not depend on the
  // pointer.
  std::string objectPath = chosen->objectPath;
  // May refuse, and then nothing is sent. On success the result holds the port and profile of this
  // request, which later edits do not alter.
  auto applied = model_.beginApply();
  if (!applied) {
    showError(applied.error().Message());
    return;
  }
  std::string port = applied->usbPath;
  client_.apply(
      objectPath, applied->profile, [this, port](CallResult<std::vector<AppliedLine>> answer) {
        // Pairs with the beginApply() above and runs on failure too; otherwise the model would go
        // on counting the request as under way.
        model_.finishApply(answer.has_value());
        if (!answer) {
          showError(translated(N_("Could not apply to port {}: {}"), port, answer.error().message));
          return;
        }
        showNote(translated(N_("Applied to port {}"), port));
      });
}

void MainWindow::inspect() {
  const Controller* chosen = model_.chosen();
  if (chosen == nullptr) return;
  // Copied for the answer, so that its title or error names the controller that was asked, even if
  // another has been chosen since.
  std::string port = chosen->usbPath;
  // Off until the answer comes, so that a second click does not ask again.
  gtk_widget_set_sensitive(widget<GtkWidget>("inspect_button"), FALSE);
  client_.inspect(chosen->objectPath, [this, port](CallResult<Inspection> answer) {
    // Turned back on for success and failure alike, but only if a controller is still chosen.
    gtk_widget_set_sensitive(widget<GtkWidget>("inspect_button"),
                             model_.chosen() != nullptr ? TRUE : FALSE);
    if (!answer) {
      showError(translated(N_("Could not ask the controller at port {}: {}"), port,
                           answer.error().message));
      return;
    }
    // The controller may answer some questions and not others; each missing fact is shown as not
    // read, and the rest still appear.
    auto fact = [](const std::optional<std::string>& value) {
      return value ? *value : std::string(_("not read"));
    };
    std::string body = translated(
        N_("Firmware: {}\nSerial: {}\nName: {}\nProfile: {}"), fact(answer->firmware),
        fact(answer->serial), fact(answer->name),
        answer->profile ? fmt::format("0x{:02x}", *answer->profile) : std::string(_("not read")));
    GtkWidget* dialog = adw_message_dialog_new(
        window_, translated(N_("Controller at Port {}"), port).c_str(), body.c_str());
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "close", _("_Close"));
    nameButtonsByShownLabel(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  });
}

// Saves the lighting as the window shows it, whether or not it has been applied.
void MainWindow::saveProfile(bool everyPort) {
  const Controller* chosen = model_.chosen();
  auto profile = model_.lighting().profileText();
  if (chosen == nullptr || !profile) return;
  // The empty string means all ports, here and in the answer's messages below.
  std::string port = everyPort ? std::string() : chosen->usbPath;
  client_.setProfile(port, *profile, [this, port](CallResult<void> answer) {
    if (!answer) {
      showError(port.empty() ? translated(N_("Could not save the profile for all ports: {}"),
                                          answer.error().message)
                             : translated(N_("Could not save the profile of port {}: {}"), port,
                                          answer.error().message));
      return;
    }
    showNote(port.empty() ? std::string(_("Saved for all ports"))
                          : translated(N_("Saved for port {}"), port));
    // Both rows go back to "Asking" and are read again, so that they show what the service holds
    // and not what was sent.
    commonProfile_.reset();
    portProfile_.reset();
    refreshProfiles();
    fetchProfiles();
  });
}

// Returns true to keep the window open. The question is answered later, so the close is first
// refused and, if confirmed, started again.
bool MainWindow::askBeforeClose() {
  if (closeConfirmed_ || !model_.hasUnsentChanges()) return false;
  ask(window_, _("Close Without Applying?"),
      _("The lighting shown has not been applied to the controller. Closing loses these changes."),
      _("_Close"), ADW_RESPONSE_DESTRUCTIVE, [this] {
        // Set before closing: gtk_window_close() emits close-request again, and this flag lets the
        // second pass through without another question.
        closeConfirmed_ = true;
        gtk_window_close(window_);
      });
  return true;
}

void MainWindow::showError(const std::string& message) { showError(message, ""); }

void MainWindow::showError(const std::string& message, const std::string& details) {
  // The latest refusal replaces the one before; it stays until closed.
  gtk_label_set_text(widget<GtkLabel>("error_label"), message.c_str());
  auto* detailsLabel = widget<GtkLabel>("error_details");
  gtk_label_set_text(detailsLabel, details.c_str());
  // The label is hidden when there are no details, so that it takes no room and an earlier error's
  // details do not linger.
  gtk_widget_set_visible(GTK_WIDGET(detailsLabel), details.empty() ? FALSE : TRUE);
  auto* bar = widget<GtkInfoBar>("error_bar");
  // Undoes both steps of the bar's close handler; revealing alone would leave a hidden bar unseen.
  gtk_widget_set_visible(GTK_WIDGET(bar), TRUE);
  gtk_info_bar_set_revealed(bar, TRUE);
}

void MainWindow::showNote(const std::string& message) {
  // The overlay takes over the new toast, so there is nothing to unref.
  adw_toast_overlay_add_toast(widget<AdwToastOverlay>("toasts"),
                              adw_toast_new(escaped(message).c_str()));
}

}  // namespace padlume::desktop
