// SPDX-License-Identifier: GPL-3.0-or-later
// A row for one colour: its text in an entry (#RRGGBB) and a colour button
// that picks it, with the refusal of a text that is not a colour as the
// row's subtitle. Properties: text (read-write), problem, colour (the
// button's, read-write). Signal: picked (a colour chosen with the button).
#pragma once

#include <adwaita.h>

G_BEGIN_DECLS

#define PADLUME_TYPE_COLOUR_ROW (padlume_colour_row_get_type())
G_DECLARE_FINAL_TYPE(PadlumeColourRow, padlume_colour_row, PADLUME, COLOUR_ROW, AdwActionRow)

G_END_DECLS
