// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/note_store.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace padlume::desktop {
namespace {

class NoteStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("padlume-notes-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string dir_;
};

// Dismissed once, remembered by the next start; other keys in the file
// stay as they were.
TEST_F(NoteStoreTest, RemembersADismissalAcrossStarts) {
  NoteStore first(dir_);
  EXPECT_EQ(first.path(), dir_ + "/padlume/desktop.ini");
  EXPECT_FALSE(first.dismissed(kReconnectNote));
  ASSERT_TRUE(first.dismiss("other"));
  ASSERT_TRUE(first.dismiss(kReconnectNote));

  NoteStore next(dir_);
  EXPECT_TRUE(next.dismissed(kReconnectNote));
  EXPECT_TRUE(next.dismissed("other"));
  EXPECT_FALSE(next.dismissed("never"));
}

// A file that is not a key file is an empty one: the note shows again,
// and dismissing it writes a good file.
TEST_F(NoteStoreTest, ReadsABrokenFileAsEmpty) {
  std::filesystem::create_directories(dir_ + "/padlume");
  std::ofstream(dir_ + "/padlume/desktop.ini") << "\x01 not [a key file\n";
  NoteStore store(dir_);
  EXPECT_FALSE(store.dismissed(kReconnectNote));
  ASSERT_TRUE(store.dismiss(kReconnectNote));
  EXPECT_TRUE(store.dismissed(kReconnectNote));
}

// Where the folder should be there is a file: the note is shown again next
// time, and the user is told why.
TEST_F(NoteStoreTest, SaysWhyItCannotWrite) {
  std::ofstream(dir_ + "/padlume") << "a file\n";
  NoteStore store(dir_);
  auto saved = store.dismiss(kReconnectNote);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(), "create " + dir_ + "/padlume: not a directory");
  EXPECT_FALSE(store.dismissed(kReconnectNote));
}

}  // namespace
}  // namespace padlume::desktop
