// SPDX-License-Identifier: GPL-3.0-or-later
// The values of a bus reply, as the interface file describes them: each
// profile line's changes as a dictionary of typed values (numbers as
// numbers, the mode by its word, colours as #RRGGBB), a dry run's frames,
// an inspection's facts. Each returns sd-bus's result: negative on failure.
#pragma once

#include <vector>

#include <systemd/sd-bus.h>

#include "core/report.h"
#include "service/collected_results.h"

namespace padlume::service {

// The signature of one line: its number, its text and its changes.
inline constexpr const char* kLineSignature = "(isa{sv})";

// a{sv}: "Mode", "Colours" for the lighting; "Brightness" for the
// brightness; "Led" and "Varstore" where the change has them; "Class",
// "Command" and "Args" for a raw request.
int appendChanges(sd_bus_message* reply, const ChangeFacts& facts);
// a(isa{sv})
int appendLines(sd_bus_message* reply, const std::vector<LineResult>& lines);
// a(isay)
int appendFrames(sd_bus_message* reply, const std::vector<FrameResult>& frames);
// a{sv}: "Firmware", "Serial", "Name" and "Profile", each where it was read;
// the texts as padlume shows them (escaped).
int appendInspection(sd_bus_message* reply, const InspectionFacts& facts);

}  // namespace padlume::service
