// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/profile_file.h"

#include <array>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "core/profile_line.h"

namespace padlume {

namespace {

// Never waits for a writer or takes a terminal, should the path have become
// something else than what was looked at.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// What the path names, for a refusal: "a FIFO", "a character device".
std::string_view fileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "";
}

Error notRegular(const std::string& name, mode_t mode) {
  // What opening it for reading would have answered.
  if (S_ISDIR(mode)) return Wrap(Error::Errno(EISDIR), "read profile {}", name);
  std::string_view kind = fileKind(mode);
  if (kind.empty()) return Error::Format("profile {} is not a regular file", name);
  return Error::Format("profile {} is {}, not a regular file", name, kind);
}

// A failure of the look (`opening` false) or of the opening for reading.
Error openError(const std::string& name, int err, bool opening) {
  Error cause = Error::Errno(err);
  if (err == EACCES || err == EPERM) {
    std::string_view why = opening ? "this user may not read it"
                                   : "a directory on its path may not be searched by this user";
    return Error::WithCause(
        fmt::format("permission denied reading profile {}: {} ({})", name, why, cause.Message()),
        cause);
  }
  if (err == ELOOP) {
    return Error::WithCause(
        fmt::format("read profile {}: its symbolic links loop or nest too deeply ({})", name,
                    cause.Message()),
        cause);
  }
  return Wrap(cause, "read profile {}", name);
}

Result<std::string> readAll(usb::Sys& sys, int fd, const std::string& name) {
  std::string data;
  std::array<uint8_t, 4096> chunk{};
  while (data.size() <= kMaxProfileBytes) {
    size_t n = 0;
    int err = sys.read(fd, chunk, n);
    if (err == EINTR) continue;
    if (err != 0) return Fail(Wrap(Error::Errno(err), "read profile {}", name));
    if (n == 0) break;
    data.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (data.size() > kMaxProfileBytes) {
    return Fail(Error::Format("profile {} is larger than {} KiB", name, kMaxProfileBytes / 1024));
  }
  return data;
}

// A descriptor open for reading on the regular file the path names, which
// is the file that was looked at: reopening through /proc opens that same
// inode whatever has happened to the path meanwhile, and the path itself,
// where no /proc is mounted, must still lead to it.
// What keeps a file from being handed to every user: an owner but root,
// or a mode that lets not every user read it.
std::optional<Error> notShared(const std::string& name, const struct stat& st) {
  if (st.st_uid != 0) {
    return Error::Format("profile {} is owned by uid {}, not by root", name, st.st_uid);
  }
  if ((st.st_mode & S_IROTH) == 0) {
    return Error::Format("profile {} may not be read by every user (mode {:04o})", name,
                         st.st_mode & 07777);
  }
  return std::nullopt;
}

Result<int> openRegular(usb::Sys& sys, const std::string& path, const std::string& name,
                        bool shared) {
  int pathFd = -1;
  // O_NOFOLLOW with O_PATH opens a symbolic link itself, which is then
  // refused for what it is.
  const int lookFlags = O_PATH | O_CLOEXEC | (shared ? O_NOFOLLOW : 0);
  if (int err = sys.open(path, lookFlags, pathFd); err != 0) {
    return Fail(openError(name, err, false));
  }
  struct stat looked {};
  int err = sys.fstat(pathFd, looked);
  if (err != 0 || !S_ISREG(looked.st_mode)) {
    (void)sys.close(pathFd);
    if (err != 0) return Fail(Wrap(Error::Errno(err), "read profile {}", name));
    return Fail(notRegular(name, looked.st_mode));
  }
  if (shared) {
    if (auto refused = notShared(name, looked)) {
      (void)sys.close(pathFd);
      return Fail(std::move(*refused));
    }
  }
  int fd = -1;
  err = sys.open(fmt::format("/proc/self/fd/{}", pathFd), kReadFlags, fd);
  if (err == ENOENT) err = sys.open(path, kReadFlags | (shared ? O_NOFOLLOW : 0), fd);
  (void)sys.close(pathFd);
  if (err != 0) return Fail(openError(name, err, true));
  struct stat opened {};
  err = sys.fstat(fd, opened);
  if (err != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != looked.st_dev ||
      opened.st_ino != looked.st_ino) {
    (void)sys.close(fd);
    if (err != 0) return Fail(Wrap(Error::Errno(err), "read profile {}", name));
    return Fail(Error::Format("profile {} changed while it was being opened", name));
  }
  return fd;
}

}  // namespace

Result<std::string> readProfile(usb::Sys& sys, const std::string& path) {
  const std::string name = profileTitle(path);
  if (path == "-") return readAll(sys, STDIN_FILENO, name);
  const int fd = TRY(openRegular(sys, path, name, false));
  auto data = readAll(sys, fd, name);
  (void)sys.close(fd);
  return data;
}

Result<std::string> readSharedProfile(usb::Sys& sys, const std::string& path) {
  const int fd = TRY(openRegular(sys, path, path, true));
  auto data = readAll(sys, fd, path);
  (void)sys.close(fd);
  return data;
}

}  // namespace padlume
