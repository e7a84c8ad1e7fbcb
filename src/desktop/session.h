// SPDX-License-Identifier: GPL-3.0-or-later
// The window's state as GObject properties, for its widgets to bind to: the
// controllers as a list model, the one chosen, the lighting being edited,
// what Apply and the profiles' buttons may do, the system's profiles and the
// error the service gave. It holds the model (model/desktop_model.h) and
// the bus client, and notifies a property only when its value changed.
//
// Properties, each read-only unless said:
//   controllers (GListModel of PadlumeController), chosen (read-write),
//   has-controllers;
//   mode (read-write: a mode's word), takes-two-colours, two-colours
//   (read-write), two-colours-title;
//   shows-first-colour, first-colour (read-write: its text), first-colour-title,
//   first-colour-problem, and the same for second-colour;
//   brightness (read-write, 0 to 255);
//   can-apply, applying, can-inspect, can-save, can-remove-port-profile,
//   can-remove-common-profile, status;
//   port-title, port-profile, common-profile;
//   has-error, error-message, error-details, can-retry.
// Signal: note (a short text for a toast).
#pragma once

#include <functional>
#include <string>

#include <gio/gio.h>

#include "protocol/chroma.h"

G_BEGIN_DECLS

#define PADLUME_TYPE_SESSION (padlume_session_get_type())
G_DECLARE_FINAL_TYPE(PadlumeSession, padlume_session, PADLUME, SESSION, GObject)

G_END_DECLS

namespace padlume::desktop {

class ServiceClient;

PadlumeSession* newSession();
// Connects to the service: the controllers and the profiles come as it
// answers.
void startSession(PadlumeSession* self);
// The error's Try Again: the service asked for again.
void retryService(PadlumeSession* self);
void dismissError(PadlumeSession* self);

void pickColour(PadlumeSession* self, int slot, protocol::RGB colour);
// The colour of a slot's text, where it is one.
bool colourOfSlot(PadlumeSession* self, int slot, protocol::RGB* colour);

bool hasUnsentChanges(PadlumeSession* self);
void applyLighting(PadlumeSession* self);
// What the controller said, as a heading and its lines, for a dialog.
void inspectController(PadlumeSession* self,
                       std::function<void(std::string heading, std::string body)> shown);
void saveProfile(PadlumeSession* self, bool everyPort);
void removeProfile(PadlumeSession* self, bool everyPort);

}  // namespace padlume::desktop
