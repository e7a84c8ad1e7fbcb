// SPDX-License-Identifier: GPL-3.0-or-later
// One connected controller as the list shows it: a GObject in the
// session's GListStore, updated in place when the service says that its
// driver or access changed, so that the row bound to it follows through
// its properties.
#pragma once

#include <glib-object.h>

#include "desktop/model/desktop_model.h"

G_BEGIN_DECLS

#define PADLUME_TYPE_CONTROLLER (padlume_controller_get_type())
G_DECLARE_FINAL_TYPE(PadlumeController, padlume_controller, PADLUME, CONTROLLER, GObject)

G_END_DECLS

namespace padlume::desktop {

PadlumeController* newControllerObject(const Controller& controller);
// Notifies the properties whose value changed.
void updateControllerObject(PadlumeController* object, const Controller& controller);
const Controller& controllerOf(PadlumeController* object);

}  // namespace padlume::desktop
