// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/system_profiles.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "cli/profile.h"
#include "core/bus_names.h"
#include "core/values.h"
#include "flows/profile_file.h"
#include "service/refused_commands.h"

namespace padlume::service {

namespace {

// Turns a port into a file name under one directory and reads, checks, replaces or deletes the
// profile stored there. Reading, replacing and deleting start at pathOf, so a bad port is refused
// before the file system is touched. Replacing also runs check before it creates anything, so
// refused text leaves the old profile as it was. No profile text is held between calls: the
// directory name is the only state, and the files are the record.
constexpr mode_t kProfileMode = 0644;

// The file system's failure, which is none of the interface's own errors.
BusError fileFailure(std::string message) { return {bus::kErrorFailed, std::move(message)}; }

// Writes every byte; false with errno set otherwise.
bool writeEvery(int fd, std::string_view bytes) {
  // A write may take fewer bytes than offered: with 10 left and 4 taken, the next round offers the
  // last 6. Empty text succeeds without a write.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal came before any byte was taken, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

BusResult<std::string> SystemProfiles::pathOf(std::string_view port) const {
  if (port.empty()) return dir_ + "/profile";
  // Tested before the port is quoted in a message, so an overlong one is reported by its length
  // alone.
  if (port.size() > kMaxUSBPathLength) {
    return BusFail(bus::kErrorInvalidArgument, fmt::format("USB path is {} bytes long; at most {}",
                                                           port.size(), kMaxUSBPathLength));
  }
  if (auto valid = checkUSBPath(port); !valid) {
    return BusFail(bus::kErrorInvalidArgument,
                   fmt::format("invalid USB path {}; expected the bus number, \"-\" and the port "
                               "numbers joined by \".\", such as 1-2 or 3-1.4: {}",
                               quote(port), valid.error().Message()));
  }
  // Port 1-2 in /etc/padlume gives /etc/padlume/1-2.profile.
  return fmt::format("{}/{}.profile", dir_, port);
}

BusResult<std::string> SystemProfiles::get(std::string_view port) const {
  auto named = pathOf(port);
  if (!named) return std::unexpected(named.error());
  const std::string& path = *named;
  auto text = readSharedProfile(usb::liveSys(), path);
  if (!text) {
    // Only a missing file means there is no profile; other failures keep their own message under
    // the general error.
    if (text.error().Is(ENOENT)) {
      return BusFail(bus::kErrorNoSuchProfile, fmt::format("no system profile at {}", path));
    }
    return std::unexpected(fileFailure(text.error().Message()));
  }
  return std::move(*text);
}

BusResult<void> SystemProfiles::check(std::string_view text) {
  // A text of exactly kMaxProfileBytes still passes; a larger one is turned away before it is
  // parsed.
  if (text.size() > kMaxProfileBytes) {
    return BusFail(
        bus::kErrorInvalidProfile,
        fmt::format("{}: larger than {} KiB", bus::kBusProfileName, kMaxProfileBytes / 1024));
  }
  auto parsed = parseProfile(bus::kBusProfileName, text);
  if (!parsed) return BusFail(bus::kErrorInvalidProfile, parsed.error().Message());
  if (auto refused =
          refusedCommand(Profile{std::string(bus::kBusProfileName), std::move(*parsed)})) {
    return std::unexpected(std::move(*refused));
  }
  return {};
}

BusResult<void> SystemProfiles::set(std::string_view port, std::string_view text) const {
  auto named = pathOf(port);
  if (!named) return std::unexpected(named.error());
  const std::string& path = *named;
  if (auto checked = check(text); !checked) return checked;
  // An existing directory is the usual case. Only the last level is created, so its parent must
  // exist.
  if (::mkdir(dir_.c_str(), 0755) != 0 && errno != EEXIST) {
    return std::unexpected(fileFailure(Wrap(Error::Errno(errno), "create {}", dir_).Message()));
  }
  // In the same directory as the target, since rename can't cross file systems. mkostemp replaces
  // the six X's in place, so the string then holds the real name.
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(
        fileFailure(Wrap(Error::Errno(errno), "create {}", temporary).Message()));
  }
  auto failed = [&](std::string_view what) {
    // Built first, because close and unlink may overwrite errno.
    Error err = Wrap(Error::Errno(errno), "{} {}", what, temporary);
    (void)::close(fd);
    (void)::unlink(temporary.c_str());
    return std::unexpected(fileFailure(err.Message()));
  };
  // mkostemp creates the file for its owner alone; fchmod sets the exact mode whatever the umask.
  if (::fchmod(fd, kProfileMode) != 0) return failed("chmod");
  if (!writeEvery(fd, text)) return failed("write");
  // The bytes must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd) != 0) return failed("sync");
  // Not routed through failed, which would close the descriptor a second time: Linux releases it
  // even when close reports an error.
  if (::close(fd) != 0) {
    Error err = Wrap(Error::Errno(errno), "close {}", temporary);
    (void)::unlink(temporary.c_str());
    return std::unexpected(fileFailure(err.Message()));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    Error err = Wrap(Error::Errno(errno), "rename {} to {}", temporary, path);
    (void)::unlink(temporary.c_str());
    return std::unexpected(fileFailure(err.Message()));
  }
  // The rename itself lasts once the directory is on disk.
  if (int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    (void)::close(dir);
  }
  return {};
}

BusResult<void> SystemProfiles::remove(std::string_view port) const {
  auto named = pathOf(port);
  if (!named) return std::unexpected(named.error());
  const std::string& path = *named;
  // Takes away the name itself: for a symbolic link, the link goes and its target stays.
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) {
      return BusFail(bus::kErrorNoSuchProfile, fmt::format("no system profile at {}", path));
    }
    return std::unexpected(fileFailure(Wrap(Error::Errno(errno), "remove {}", path).Message()));
  }
  return {};
}

}  // namespace padlume::service
