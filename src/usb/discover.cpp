// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/discover.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/text.h"

namespace padlume::usb {

namespace {

// Descriptors of attributes already read, closed together: one close_range
// for each run of consecutive numbers instead of one close each, so that an
// entry costs its open and its read. Descriptors are handed out lowest
// first, so a batch is nearly always one run.
class DeferredCloses {
 public:
  explicit DeferredCloses(Sys& sys) : sys_(sys) {}
  DeferredCloses(const DeferredCloses&) = delete;
  DeferredCloses& operator=(const DeferredCloses&) = delete;
  ~DeferredCloses() { flush(); }

  void add(int fd) {
    fds_.push_back(fd);
    if (fds_.size() == kBatch) flush();
  }

  void flush() {
    std::sort(fds_.begin(), fds_.end());
    for (size_t first = 0; first < fds_.size();) {
      size_t last = first;
      while (last + 1 < fds_.size() && fds_[last + 1] == fds_[last] + 1) ++last;
      closeRun(first, last);
      first = last + 1;
    }
    fds_.clear();
  }

 private:
  // Well inside the usual limit of 1024 open descriptors.
  static constexpr size_t kBatch = 128;

  void closeRun(size_t first, size_t last) {
    if (first < last && sys_.closeRange(static_cast<unsigned>(fds_[first]),
                                        static_cast<unsigned>(fds_[last])) == 0) {
      return;
    }
    // One descriptor, or a kernel before 5.9 without close_range.
    for (size_t i = first; i <= last; ++i) (void)sys_.close(fds_[i]);
  }

  Sys& sys_;
  std::vector<int> fds_;
};

// A sysfs attribute comes in one read of at most a page, and a read shorter
// than asked for has reached the end of a regular file too; only a read that
// fills the buffer may have more behind it. The descriptor is closed at once,
// or later by `closes` when one is given.
Result<std::string> readAttribute(Sys& sys, int dirfd, const char* path,
                                  DeferredCloses* closes = nullptr) {
  int fd = -1;
  if (int err = sys.openAt(dirfd, path, O_RDONLY | O_CLOEXEC, fd); err != 0) {
    return Fail(Error::Errno(err));
  }
  auto close = [&] {
    if (closes != nullptr) {
      closes->add(fd);
    } else {
      (void)sys.close(fd);
    }
  };
  std::string data;
  std::array<uint8_t, 256> chunk{};
  for (;;) {
    size_t n = 0;
    int err = sys.read(fd, chunk, n);
    if (err == EINTR) continue;
    if (err != 0) {
      close();
      return Fail(Error::Errno(err));
    }
    data.append(reinterpret_cast<const char*>(chunk.data()), n);
    if (n < chunk.size()) break;
  }
  close();
  return data;
}

Result<std::string> readWholeFile(const std::string& path) {
  return readAttribute(liveSys(), AT_FDCWD, path.c_str());
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A signed decimal integer: optional "+" or "-", then one or more digits.
Result<int64_t> parseDecInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) {
    return Fail(Error::Format("invalid decimal integer {}", quote(text)));
  }
  // Parsing with the sign keeps INT64_MIN representable.
  std::string_view signedDigits = negative ? text.substr(text.size() - digits.size() - 1) : digits;
  int64_t value = 0;
  auto [end, ec] =
      std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (ec != std::errc() || end != signedDigits.data() + signedDigits.size()) {
    return Fail(Error::Format("decimal integer {} out of 64-bit range", quote(text)));
  }
  return value;
}

Result<uint16_t> parseHexUint16(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), isHexDigit)) {
    return Fail(Error::Format("invalid hexadecimal number {}", quote(text)));
  }
  uint16_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail(Error::Format("hexadecimal number {} exceeds 16 bits", quote(text)));
  }
  return value;
}

std::string devicesDirectory(const std::string& root) {
  std::string dir = root;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return "bus/usb/devices";
  if (dir != "/") dir += '/';
  return dir + "bus/usb/devices";
}

// Root hubs (usb1, usb2, ...) carry the Linux Foundation's vendor ID.
constexpr uint16_t kRootHubVendorID = 0x1d6b;

bool isRootHubName(std::string_view name) {
  if (!name.starts_with("usb") || name.size() == 3) return false;
  return std::all_of(name.begin() + 3, name.end(), isDigit);
}

// An interface entry: the device's name, ':', then configuration and
// interface numbers (1-2:1.0).
bool isInterfaceName(std::string_view name) {
  size_t colon = name.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view numbers = name.substr(colon + 1);
  size_t dot = numbers.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == numbers.size()) return false;
  return std::all_of(numbers.begin(), numbers.begin() + static_cast<ptrdiff_t>(dot), isDigit) &&
         std::all_of(numbers.begin() + static_cast<ptrdiff_t>(dot) + 1, numbers.end(), isDigit);
}

// Entries that cannot be the device asked for, told by their name alone:
// interfaces have no ID attributes, and root hubs have their own vendor ID.
bool skippedByName(std::string_view name, uint16_t vendor) {
  return isInterfaceName(name) || (vendor != kRootHubVendorID && isRootHubName(name));
}

// The open devices directory, closed when discovery is done with it.
class Directory {
 public:
  explicit Directory(Sys& sys) : sys_(sys) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    if (fd_ >= 0) (void)sys_.close(fd_);
  }

  Status open(const std::string& path) {
    if (int err = sys_.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, fd_);
        err != 0) {
      fd_ = -1;
      return Fail(Error::Errno(err));
    }
    return {};
  }

  // The names of the entries that may be the device asked for, in
  // ascending byte order.
  Result<std::vector<std::string>> candidates(uint16_t vendor) {
    std::vector<std::string> names;
    std::vector<uint8_t> buffer(size_t{32} * 1024);
    for (;;) {
      size_t count = 0;
      int err = sys_.readDirectory(fd_, buffer, count);
      if (err == EINTR) continue;
      if (err != 0) return Fail(Error::Errno(err));
      if (count == 0) break;
      for (size_t at = 0; at + offsetof(dirent64, d_name) <= count;) {
        uint16_t length = 0;
        std::memcpy(&length, buffer.data() + at + offsetof(dirent64, d_reclen), sizeof length);
        if (length == 0) break;
        const char* raw =
            reinterpret_cast<const char*>(buffer.data() + at + offsetof(dirent64, d_name));
        std::string_view name(raw, ::strnlen(raw, length - offsetof(dirent64, d_name)));
        at += length;
        if (name == "." || name == ".." || skippedByName(name, vendor)) continue;
        names.emplace_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  int fd() const { return fd_; }

 private:
  Sys& sys_;
  int fd_ = -1;
};

std::vector<std::string_view> splitPieces(std::string_view name) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '-' || name[i] == '.') {
      if (i > start) pieces.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

// A device unplugged between the directory listing and the attribute read:
// as if it had never been listed.
bool vanished(const Error& err) { return err.Is(ENOENT) || err.Is(ENODEV); }

int compareBytes(std::string_view left, std::string_view right) {
  int c = left.compare(right);  // char_traits<char> compares as unsigned bytes
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

Result<uint16_t> readHexUint16(const std::string& path) {
  std::string data = TRY(readWholeFile(path));
  return parseHexUint16(trimSpace(data));
}

Result<int64_t> readDecInt(const std::string& path) { return readDecInt(liveSys(), path); }

Result<int64_t> readDecInt(Sys& sys, const std::string& path) {
  std::string data = TRY(readAttribute(sys, AT_FDCWD, path.c_str()));
  return parseDecInt(trimSpace(data));
}

std::string readOptionalString(const std::string& path) {
  return readAttributeIfPresent(path).value_or("");
}

std::optional<std::string> readAttributeIfPresent(const std::string& path) {
  return readAttributeIfPresent(liveSys(), path);
}

std::optional<std::string> readAttributeIfPresent(Sys& sys, const std::string& path) {
  auto data = readAttribute(sys, AT_FDCWD, path.c_str());
  if (!data) return std::nullopt;
  return std::string(trimSpace(*data));
}

int comparePhysicalPath(std::string_view left, std::string_view right) {
  auto leftPieces = splitPieces(left);
  auto rightPieces = splitPieces(right);
  size_t common = std::min(leftPieces.size(), rightPieces.size());
  for (size_t i = 0; i < common; ++i) {
    auto l = parseDecInt(leftPieces[i]);
    auto r = parseDecInt(rightPieces[i]);
    if (l && r) {
      if (*l != *r) return *l < *r ? -1 : 1;
      continue;
    }
    if (l) return -1;
    if (r) return 1;
    if (int c = compareBytes(leftPieces[i], rightPieces[i]); c != 0) return c;
  }
  if (leftPieces.size() != rightPieces.size()) {
    return leftPieces.size() < rightPieces.size() ? -1 : 1;
  }
  return compareBytes(left, right);
}

Result<std::vector<DeviceInfo>> FindDevices(const std::string& root, uint16_t vendor,
                                            uint16_t product) {
  return FindDevices(liveSys(), root, vendor, product);
}

Result<std::vector<DeviceInfo>> FindDevices(Sys& sys, const std::string& root, uint16_t vendor,
                                            uint16_t product) {
  const std::string dir = devicesDirectory(root);
  Directory devicesDir(sys);
  if (Status st = devicesDir.open(dir); !st) {
    return Fail(Wrap(st.error(), "read {}", dir));
  }
  auto names = devicesDir.candidates(vendor);
  if (!names) return Fail(Wrap(names.error(), "read {}", dir));

  // Attributes are opened relative to the directory: the kernel walks the
  // entry's name and the attribute's, not the whole path again.
  const int at = devicesDir.fd();
  DeferredCloses closes(sys);
  std::string attribute;
  auto read = [&](const std::string& name, const char* file) {
    attribute.assign(name).append("/").append(file);
    return readAttribute(sys, at, attribute.c_str(), &closes);
  };
  auto hex = [&](const std::string& name, const char* file) -> Result<uint16_t> {
    std::string data = TRY(read(name, file));
    return parseHexUint16(trimSpace(data));
  };
  auto dec = [&](const std::string& name, const char* file) -> Result<int64_t> {
    std::string data = TRY(read(name, file));
    return parseDecInt(trimSpace(data));
  };
  auto text = [&](const std::string& name, const char* file) {
    auto data = read(name, file);
    return data ? std::string(trimSpace(*data)) : std::string();
  };

  std::vector<DeviceInfo> devices;
  for (const std::string& name : *names) {
    auto vid = hex(name, "idVendor");
    if (!vid || *vid != vendor) continue;
    auto pid = hex(name, "idProduct");
    if (!pid || *pid != product) continue;
    const std::string p = fmt::format("{}/{}", dir, name);
    auto bus = dec(name, "busnum");
    if (!bus && vanished(bus.error())) continue;
    if (!bus) return Fail(Wrap(bus.error(), "read busnum for {}", p));
    auto dev = dec(name, "devnum");
    if (!dev && vanished(dev.error())) continue;
    if (!dev) return Fail(Wrap(dev.error(), "read devnum for {}", p));
    DeviceInfo info;
    info.PhysicalPath = name;
    info.SysfsPath = p;
    info.DevicePath = fmt::format("/dev/bus/usb/{:03d}/{:03d}", *bus, *dev);
    info.BusNum = *bus;
    info.DevNum = *dev;
    info.VendorID = *vid;
    info.ProductID = *pid;
    info.Manufacturer = text(name, "manufacturer");
    info.Product = text(name, "product");
    devices.push_back(std::move(info));
  }
  std::sort(devices.begin(), devices.end(), [](const DeviceInfo& a, const DeviceInfo& b) {
    return comparePhysicalPath(a.PhysicalPath, b.PhysicalPath) < 0;
  });
  return devices;
}

Result<DeviceInfo> FindDevice(const std::string& root, uint16_t vendor, uint16_t product) {
  return FindDevice(liveSys(), root, vendor, product);
}

Result<DeviceInfo> FindDevice(Sys& sys, const std::string& root, uint16_t vendor,
                              uint16_t product) {
  auto devices = TRY(FindDevices(sys, root, vendor, product));
  if (devices.empty()) {
    return Fail(Error::Format("USB device {:04x}:{:04x} not found in {}", vendor, product,
                              devicesDirectory(root)));
  }
  // The record is moved out of the local list, not returned as a local.
  // cppcheck-suppress returnStdMoveLocal
  return std::move(devices.front());
}

}  // namespace padlume::usb
