// SPDX-License-Identifier: GPL-3.0-or-later
// The lighting of the chosen controller: the mode (a toggle button for each
// mode of the core's table, each bound to win.mode), the colours that mode
// takes, the brightness, and Apply (win.apply) with what was last applied.
#pragma once

#include <adwaita.h>

#include "desktop/session.h"

G_BEGIN_DECLS

#define PADLUME_TYPE_LIGHTING_GROUP (padlume_lighting_group_get_type())
G_DECLARE_FINAL_TYPE(PadlumeLightingGroup, padlume_lighting_group, PADLUME, LIGHTING_GROUP, GtkBox)

G_END_DECLS

namespace padlume::desktop {

void setLightingSession(PadlumeLightingGroup* self, PadlumeSession* session);

}  // namespace padlume::desktop
