// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/node_writers.h"

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <cstring>
#include <optional>

namespace padlume {

namespace {

static_assert(sizeof(posix_acl_xattr_header) == 4);
static_assert(sizeof(posix_acl_xattr_entry) == 8);

// The ACL's answer for `uid`, where it has an entry for the user; the mask
// limits a named user's entry.
std::optional<bool> aclAllowsWrite(uid_t uid, const std::string& path) {
  // A node's ACL has a handful of entries; uaccess adds one per user.
  std::array<char, 4096> buffer{};
  ssize_t size = ::lgetxattr(path.c_str(), "system.posix_acl_access", buffer.data(), buffer.size());
  if (size < static_cast<ssize_t>(sizeof(posix_acl_xattr_header))) return std::nullopt;
  posix_acl_xattr_header header{};
  std::memcpy(&header, buffer.data(), sizeof header);
  if (header.a_version != POSIX_ACL_XATTR_VERSION) return std::nullopt;
  std::optional<bool> user;
  bool masked = true;
  for (size_t at = sizeof header; at + sizeof(posix_acl_xattr_entry) <= static_cast<size_t>(size);
       at += sizeof(posix_acl_xattr_entry)) {
    posix_acl_xattr_entry entry{};
    std::memcpy(&entry, buffer.data() + at, sizeof entry);
    if (entry.e_tag == ACL_USER && entry.e_id == uid) user = (entry.e_perm & ACL_WRITE) != 0;
    if (entry.e_tag == ACL_MASK) masked = (entry.e_perm & ACL_WRITE) != 0;
  }
  if (!user) return std::nullopt;
  return *user && masked;
}

}  // namespace

bool nodeWritableBy(uid_t uid, const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  if (auto acl = aclAllowsWrite(uid, path)) return *acl;
  return (st.st_mode & S_IWOTH) != 0;
}

}  // namespace padlume
