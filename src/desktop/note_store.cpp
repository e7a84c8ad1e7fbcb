// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/note_store.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "desktop/glib_ptr.h"

namespace padlume::desktop {

namespace {

constexpr const char* kGroup = "dismissed-notes";

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

KeyFilePtr load(const std::string& path) {
  KeyFilePtr file(g_key_file_new());
  // A file that is not there or not a key file is an empty one.
  (void)g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  return file;
}

}  // namespace

NoteStore::NoteStore(const std::string& configDir) {
  CharsPtr path(g_build_filename(configDir.c_str(), "padlume", "desktop.ini", nullptr));
  path_ = path.get();
}

bool NoteStore::dismissed(const std::string& note) const {
  KeyFilePtr file = load(path_);
  return g_key_file_get_boolean(file.get(), kGroup, note.c_str(), nullptr) != FALSE;
}

Status NoteStore::dismiss(const std::string& note) {
  KeyFilePtr file = load(path_);
  g_key_file_set_boolean(file.get(), kGroup, note.c_str(), TRUE);
  CharsPtr folder(g_path_get_dirname(path_.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
    return std::unexpected(Wrap(Error::Errno(errno), "create {}", folder.get()));
  }
  GError* raw = nullptr;
  // Written to a new file and renamed over the old one.
  if (g_key_file_save_to_file(file.get(), path_.c_str(), &raw) == FALSE) {
    ErrorPtr error(raw);
    return std::unexpected(Error::Format("write {}: {}", path_, error->message));
  }
  return {};
}

}  // namespace padlume::desktop
