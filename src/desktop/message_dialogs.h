// SPDX-License-Identifier: GPL-3.0-or-later
// The app's message dialogs (libadwaita's), named for screen readers as
// they show: a question with Cancel and one other answer, and a message
// with Close.
#pragma once

#include <functional>
#include <string>

#include <adwaita.h>

namespace padlume::desktop {

// `answered` runs for the other answer, never for Cancel or Escape.
void ask(GtkWindow* parent, const std::string& heading, const std::string& body, const char* answer,
         AdwResponseAppearance look, std::function<void()> answered);
void tell(GtkWindow* parent, const std::string& heading, const std::string& body);

// A button with a mnemonic is labelled by its label widget already; its
// own label property would add the text again, underscore and all (GTK
// 4.8 reads both). So for every such button under `top`.
void nameButtonsByShownLabel(GtkWidget* top);

}  // namespace padlume::desktop
