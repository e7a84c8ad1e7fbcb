// SPDX-License-Identifier: GPL-3.0-or-later
// The notes a user has dismissed, remembered in a small key file
// (padlume/desktop.ini under the user's configuration folder). A GSettings
// schema would have to be installed and compiled before the app could
// start at all, also from the build tree; a key file needs nothing
// installed, and a missing or broken one only means the note shows again.
#pragma once

#include <string>

#include "base/error.h"

namespace padlume::desktop {

class NoteStore {
 public:
  // The file padlume/desktop.ini in `configDir`.
  explicit NoteStore(const std::string& configDir);

  bool dismissed(const std::string& note) const;
  // Writes the file at once, keeping any other key in it.
  Status dismiss(const std::string& note);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The note before the first Apply: a running game sees the controller
// disconnect and reconnect.
inline constexpr const char* kReconnectNote = "reconnect";

}  // namespace padlume::desktop
