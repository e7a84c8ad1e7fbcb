// SPDX-License-Identifier: GPL-3.0-or-later
// The connected controllers: a list bound to the session's list model, its
// selection the session's chosen controller, and the button that reads a
// controller's details (win.inspect).
#pragma once

#include <adwaita.h>

#include "desktop/session.h"

G_BEGIN_DECLS

#define PADLUME_TYPE_CONTROLLERS_GROUP (padlume_controllers_group_get_type())
G_DECLARE_FINAL_TYPE(PadlumeControllersGroup, padlume_controllers_group, PADLUME, CONTROLLERS_GROUP,
                     AdwPreferencesGroup)

G_END_DECLS

namespace padlume::desktop {

void setControllersSession(PadlumeControllersGroup* self, PadlumeSession* session);
// The list, for the launch's log line once it shows a controller.
GtkWidget* controllersList(PadlumeControllersGroup* self);

}  // namespace padlume::desktop
