// SPDX-License-Identifier: GPL-3.0-or-later
// The profiles the system applies at every plug: the chosen controller's
// port's own and the one for all ports, each with its Save and Remove
// (win.save-for-port, win.save-for-all, win.remove-port-profile,
// win.remove-common-profile).
#pragma once

#include <adwaita.h>

#include "desktop/session.h"

G_BEGIN_DECLS

#define PADLUME_TYPE_PROFILES_GROUP (padlume_profiles_group_get_type())
G_DECLARE_FINAL_TYPE(PadlumeProfilesGroup, padlume_profiles_group, PADLUME, PROFILES_GROUP,
                     AdwPreferencesGroup)

G_END_DECLS

namespace padlume::desktop {

void setProfilesSession(PadlumeProfilesGroup* self, PadlumeSession* session);

}  // namespace padlume::desktop
