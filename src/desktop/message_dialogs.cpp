// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/message_dialogs.h"

#include <vector>

#include "desktop/model/translate.h"

namespace padlume::desktop {

namespace {

void collectButtons(GtkWidget* top, std::vector<GtkWidget*>& buttons) {
  for (GtkWidget* child = gtk_widget_get_first_child(top); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_BUTTON(child)) buttons.push_back(child);
    collectButtons(child, buttons);
  }
}

// libadwaita 1.2 keeps each response's button twice, first in a row of
// buttons and then in a column, and shows one set; both sit in the
// accessibility tree, so a screen reader reads every answer twice. The
// column is hidden from it: the dialogs here have two short answers at
// most, which always fit in a row. It is done before the dialog shows, as
// GTK 4.8 can crash when the hidden state of a shown dialog's button
// changes.
void hideSecondButtons(GtkWidget* dialog) {
  std::vector<GtkWidget*> buttons;
  collectButtons(dialog, buttons);
  if (buttons.size() % 2 != 0) return;
  for (size_t index = buttons.size() / 2; index < buttons.size(); ++index) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(buttons[index]), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE,
                                -1);
  }
}

void present(GtkWidget* dialog) {
  // Its answers call into the window: it goes when the window goes.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  nameButtonsByShownLabel(dialog);
  hideSecondButtons(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

void nameButtonsByShownLabel(GtkWidget* top) {
  if (GTK_IS_BUTTON(top) && gtk_button_get_use_underline(GTK_BUTTON(top))) {
    gtk_accessible_reset_property(GTK_ACCESSIBLE(top), GTK_ACCESSIBLE_PROPERTY_LABEL);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(top); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    nameButtonsByShownLabel(child);
  }
}

void ask(GtkWindow* parent, const std::string& heading, const std::string& body, const char* answer,
         AdwResponseAppearance look, std::function<void()> answered) {
  GtkWidget* dialog = adw_message_dialog_new(parent, heading.c_str(), body.c_str());
  adw_message_dialog_add_responses(ADW_MESSAGE_DIALOG(dialog), "cancel", _("_Cancel"), "answer",
                                   answer, nullptr);
  adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), "answer", look);
  adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "cancel");
  adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "cancel");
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
  present(dialog);
}

void tell(GtkWindow* parent, const std::string& heading, const std::string& body) {
  GtkWidget* dialog = adw_message_dialog_new(parent, heading.c_str(), body.c_str());
  adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "close", _("_Close"));
  present(dialog);
}

}  // namespace padlume::desktop
