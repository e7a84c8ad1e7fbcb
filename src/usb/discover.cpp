// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/discover.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/text.h"

namespace padlume::usb {

namespace {

// Sysfs attributes are small, but a read may still return them in pieces.
Result<std::string> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(Error::Errno(errno));
  std::string data;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail(Error::Errno(err));
    }
    if (n == 0) break;
    data.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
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

Result<std::vector<std::string>> listDirectory(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
  if (!handle) return Fail(Error::Errno(errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) {
      if (errno != 0) return Fail(Error::Errno(errno));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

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

Result<int64_t> readDecInt(const std::string& path) {
  std::string data = TRY(readWholeFile(path));
  return parseDecInt(trimSpace(data));
}

std::string readOptionalString(const std::string& path) {
  auto data = readWholeFile(path);
  if (!data) return {};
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
  const std::string dir = devicesDirectory(root);
  auto names = listDirectory(dir);
  if (!names) return Fail(Wrap(names.error(), "read {}", dir));

  std::vector<DeviceInfo> devices;
  for (const std::string& name : *names) {
    const std::string p = fmt::format("{}/{}", dir, name);
    auto vid = readHexUint16(p + "/idVendor");
    if (!vid || *vid != vendor) continue;
    auto pid = readHexUint16(p + "/idProduct");
    if (!pid || *pid != product) continue;
    auto bus = readDecInt(p + "/busnum");
    if (!bus && vanished(bus.error())) continue;
    if (!bus) return Fail(Wrap(bus.error(), "read busnum for {}", p));
    auto dev = readDecInt(p + "/devnum");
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
    info.Manufacturer = readOptionalString(p + "/manufacturer");
    info.Product = readOptionalString(p + "/product");
    devices.push_back(std::move(info));
  }
  std::sort(devices.begin(), devices.end(), [](const DeviceInfo& a, const DeviceInfo& b) {
    return comparePhysicalPath(a.PhysicalPath, b.PhysicalPath) < 0;
  });
  return devices;
}

Result<DeviceInfo> FindDevice(const std::string& root, uint16_t vendor, uint16_t product) {
  auto devices = TRY(FindDevices(root, vendor, product));
  if (devices.empty()) {
    return Fail(Error::Format("USB device {:04x}:{:04x} not found in {}", vendor, product,
                              devicesDirectory(root)));
  }
  // The record is moved out of the local list, not returned as a local.
  // cppcheck-suppress returnStdMoveLocal
  return std::move(devices.front());
}

}  // namespace padlume::usb
