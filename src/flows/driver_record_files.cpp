// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/driver_record_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "flows/node_writers.h"

namespace padlume {

namespace {

constexpr size_t kMaxRecordBytes = 256;
constexpr size_t kMaxDriverName = 64;
// Of a folder that anyone may fill, only so many names are looked at.
constexpr size_t kMaxNamesRead = 4096;
constexpr mode_t kRecordMode = 0644;
// usbfs numbers a node's minor from the bus and device numbers.
constexpr unsigned kDevicesPerBus = 128;

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) (void)::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A folder of records, opened without following a link, and only when
// root owns it: root's own may be written by nobody else, the users' one
// must keep each file its writer's (the sticky bit).
Fd openRecordDir(const std::string& path, bool users) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return Fd();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_uid != 0) return Fd();
  if (!users && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Fd();
  if (users && (st.st_mode & S_ISVTX) == 0) return Fd();
  return fd;
}

bool driverNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

// The driver a record names and the record's owner: a small regular file
// of one line, opened without following a link or waiting for a writer.
std::optional<std::string> readRecord(int dir, const std::string& name, uid_t& owner) {
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_size > static_cast<off_t>(kMaxRecordBytes)) {
    return std::nullopt;
  }
  std::array<char, kMaxRecordBytes + 1> buffer{};
  ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n < 2 || static_cast<size_t>(n) > kMaxDriverName + 1 || buffer[n - 1] != '\n') {
    return std::nullopt;
  }
  std::string driver(buffer.data(), static_cast<size_t>(n - 1));
  if (!std::all_of(driver.begin(), driver.end(), driverNameChar)) return std::nullopt;
  owner = st.st_uid;
  return driver;
}

// The names in a folder that begin with `prefix`.
std::vector<std::string> namesIn(int dir, std::string_view prefix) {
  std::vector<std::string> names;
  int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    (void)::close(copy);
    return names;
  }
  size_t read = 0;
  while (const dirent* entry = ::readdir(d)) {
    if (++read > kMaxNamesRead) break;
    std::string_view name(entry->d_name);
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  (void)::closedir(d);
  return names;
}

bool writeText(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string randomSuffix() {
  std::array<uint8_t, 6> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(bytes.size())) {
    return fmt::format("{:x}", static_cast<unsigned>(::getpid()));
  }
  std::string suffix;
  for (uint8_t b : bytes) suffix += fmt::format("{:02x}", b);
  return suffix;
}

}  // namespace

std::string recordName(dev_t node) {
  const unsigned number = ::minor(node);
  return fmt::format("{:03}-{:03}", number / kDevicesPerBus + 1, number % kDevicesPerBus + 1);
}

std::string recordedNode(std::string_view name) {
  if (name.size() < 7 || name[3] != '-') return {};
  for (size_t i : {0, 1, 2, 4, 5, 6}) {
    if (name[i] < '0' || name[i] > '9') return {};
  }
  if (name.size() > 7 && name[7] != '.') return {};
  return fmt::format("/dev/bus/usb/{}/{}", name.substr(0, 3), name.substr(4, 3));
}

DriverRecordFiles::DriverRecordFiles(std::string dir, uid_t euid, MayWrite mayWrite)
    : dir_(std::move(dir)),
      usersDir_(dir_ + "/users"),
      euid_(euid),
      mayWrite_(mayWrite ? std::move(mayWrite) : MayWrite(nodeWritableBy)) {}

void DriverRecordFiles::detaching(dev_t node, const std::string& /*path*/,
                                  std::string_view driver) {
  std::lock_guard lock(mutex_);
  // A record that cannot be written costs the run nothing but the repair
  // after a kill: padlume works as before where /run/padlume is missing.
  if (euid_ == 0) {
    writeRootRecord(recordName(node), driver);
  } else {
    writeUserRecord(recordName(node), driver);
  }
}

void DriverRecordFiles::writeRootRecord(const std::string& name, std::string_view driver) {
  // Where no tmpfiles.d made them (a system without systemd), root makes
  // the folders; the users' one as /tmp is.
  if (::mkdir(dir_.c_str(), 0755) == 0) {
    (void)::chmod(dir_.c_str(), 0755);
    if (::mkdir(usersDir_.c_str(), 01777) == 0) (void)::chmod(usersDir_.c_str(), 01777);
  }
  Fd dir = openRecordDir(dir_, false);
  if (!dir) return;
  Fd fd(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                 kRecordMode));
  if (!fd) return;
  (void)::fchmod(fd.get(), kRecordMode);
  (void)writeText(fd.get(), std::string(driver) + "\n");
}

void DriverRecordFiles::writeUserRecord(const std::string& name, std::string_view driver) {
  Fd dir = openRecordDir(usersDir_, true);
  if (!dir) return;
  // An unguessable name: nobody can take it first.
  for (int tries = 0; tries < 8; ++tries) {
    const std::string file = name + "." + randomSuffix();
    Fd fd(::openat(dir.get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   kRecordMode));
    if (!fd) {
      if (errno == EEXIST) continue;
      return;
    }
    (void)::fchmod(fd.get(), kRecordMode);
    (void)writeText(fd.get(), std::string(driver) + "\n");
    return;
  }
}

void DriverRecordFiles::removeRecords(const std::string& name) {
  if (euid_ == 0) {
    if (Fd dir = openRecordDir(dir_, false)) (void)::unlinkat(dir.get(), name.c_str(), 0);
  }
  Fd users = openRecordDir(usersDir_, true);
  if (!users) return;
  for (const std::string& file : namesIn(users.get(), name + ".")) {
    struct stat st {};
    if (::fstatat(users.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Root owns the folder and may remove any record in it; a user, its own.
    if (euid_ == 0 || st.st_uid == euid_) (void)::unlinkat(users.get(), file.c_str(), 0);
  }
}

void DriverRecordFiles::settled(dev_t node, const std::string& /*path*/) {
  std::lock_guard lock(mutex_);
  removeRecords(recordName(node));
}

void DriverRecordFiles::forget(const std::string& nodePath) {
  std::lock_guard lock(mutex_);
  std::string_view tail(nodePath);
  if (!tail.starts_with("/dev/bus/usb/") || tail.size() != 20) return;
  removeRecords(fmt::format("{}-{}", tail.substr(13, 3), tail.substr(17, 3)));
}

std::optional<std::string> DriverRecordFiles::leftDetached(dev_t node, const std::string& path) {
  std::lock_guard lock(mutex_);
  const std::string name = recordName(node);
  if (Fd dir = openRecordDir(dir_, false)) {
    uid_t owner = 0;
    if (auto driver = readRecord(dir.get(), name, owner); driver && owner == 0) return driver;
  }
  Fd users = openRecordDir(usersDir_, true);
  if (!users) return std::nullopt;
  for (const std::string& file : namesIn(users.get(), name + ".")) {
    uid_t owner = 0;
    auto driver = readRecord(users.get(), file, owner);
    if (!driver) continue;
    // A user's word counts for root only while that user may write the
    // node, and could have given the driver back itself.
    if (owner == euid_ || (euid_ == 0 && mayWrite_(owner, path))) return driver;
  }
  return std::nullopt;
}

std::vector<std::string> DriverRecordFiles::recordedNodes() {
  std::lock_guard lock(mutex_);
  std::set<std::string> nodes;
  for (bool users : {false, true}) {
    Fd dir = openRecordDir(users ? usersDir_ : dir_, users);
    if (!dir) continue;
    for (const std::string& name : namesIn(dir.get(), "")) {
      if (std::string node = recordedNode(name); !node.empty()) nodes.insert(node);
    }
  }
  return {nodes.begin(), nodes.end()};
}

}  // namespace padlume
