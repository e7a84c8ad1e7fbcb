// SPDX-License-Identifier: GPL-3.0-or-later
// A connected controller's row in the list: its name as the title, where
// it is and its serial number as the subtitle, bound to the controller's
// object so that the row follows it in place.
#pragma once

#include <adwaita.h>

#include "desktop/controller_object.h"

G_BEGIN_DECLS

#define PADLUME_TYPE_CONTROLLER_ROW (padlume_controller_row_get_type())
G_DECLARE_FINAL_TYPE(PadlumeControllerRow, padlume_controller_row, PADLUME, CONTROLLER_ROW,
                     AdwActionRow)

G_END_DECLS

namespace padlume::desktop {

GtkWidget* newControllerRow(PadlumeController* controller);

}  // namespace padlume::desktop
