// SPDX-License-Identifier: GPL-3.0-or-later
// The floor the benchmark compares padlume with: the least a program can do to
// run N request/reply round trips with the controller through usbfs. It opens
// the node, detaches the kernel driver, claims interface 0, sends N firmware
// queries (one OUT URB, then IN URBs until the matching reply), releases the
// interface and lets the kernel bind its driver again. Blocking reaps, no
// deadlines, no checks beyond the reply's message ID and sequence number.
//
//   roundtrip NODE N
//
// Prints "open_us=... trips_us=... close_us=..." (microseconds, monotonic).
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

long long micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::microseconds>(b - a).count();
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "roundtrip: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

int transfer(int fd, unsigned char endpoint, unsigned char* buf, int len) {
  usbdevfs_urb urb{};
  urb.type = USBDEVFS_URB_TYPE_INTERRUPT;
  urb.endpoint = endpoint;
  urb.buffer = buf;
  urb.buffer_length = len;
  if (ioctl(fd, USBDEVFS_SUBMITURB, &urb) != 0) die("submit");
  void* done = nullptr;
  while (ioctl(fd, USBDEVFS_REAPURB, &done) != 0) {
    if (errno != EINTR) die("reap");
  }
  if (urb.status != 0) {
    errno = -urb.status;
    die("urb");
  }
  return urb.actual_length;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: roundtrip NODE N\n");
    return 2;
  }
  int trips = std::atoi(argv[2]);
  auto t0 = Clock::now();
  int fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) die("open");
  usbdevfs_ioctl command{};
  command.ifno = 0;
  command.ioctl_code = USBDEVFS_DISCONNECT;
  bool detached = ioctl(fd, USBDEVFS_IOCTL, &command) == 0;
  unsigned int iface = 0;
  if (ioctl(fd, USBDEVFS_CLAIMINTERFACE, &iface) != 0) die("claim");
  auto t1 = Clock::now();

  for (int i = 0; i < trips; ++i) {
    unsigned char seq = static_cast<unsigned char>(i % 255 + 1);
    unsigned char frame[64] = {0x0F, 0x00, seq, 0x3C, 0x00, 0x1F, 0, 0, 0, 4, 0x00, 0x87};
    frame[62] = 0x04 ^ 0x87;
    transfer(fd, 0x01, frame, sizeof frame);
    unsigned char reply[64];
    for (;;) {
      int n = transfer(fd, 0x81, reply, sizeof reply);
      if (n == 64 && reply[0] == 0x10 && reply[2] == seq) break;
    }
  }
  auto t2 = Clock::now();

  if (ioctl(fd, USBDEVFS_RELEASEINTERFACE, &iface) != 0) die("release");
  if (detached) {
    command.ioctl_code = USBDEVFS_CONNECT;
    // CONNECT answers 1 when a driver was bound.
    if (ioctl(fd, USBDEVFS_IOCTL, &command) < 0) die("connect");
  }
  close(fd);
  auto t3 = Clock::now();
  std::printf("open_us=%lld trips_us=%lld close_us=%lld\n", micros(t0, t1), micros(t1, t2),
              micros(t2, t3));
  return 0;
}
