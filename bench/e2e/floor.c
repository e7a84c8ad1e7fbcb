// SPDX-License-Identifier: GPL-3.0-or-later
// The floor the benchmark compares padlume with: the system calls that any
// program must make to send the controller a few requests through usbfs and
// read their replies, in padlume's order and with padlume's requests. It
// opens and locks the node, asks which driver holds interface 0, takes it
// off and claims the interface in one call, sends each frame given on the
// command line (one OUT URB, then IN URBs until the reply with the same
// sequence number, class and command), each URB waited for on epoll and
// reaped without blocking, then releases the interface, lets the kernel bind
// its driver again and closes. No deadlines beyond one second per wait, no
// checks beyond what matching a reply needs, no logging.
//
//   floor NODE FRAME_HEX...
//
// Prints "open_us=... trips_us=... close_us=..." (microseconds, monotonic).
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

enum { kFrameSize = 64, kSeq = 2, kClass = 10, kCommand = 11, kReply = 0x10 };

static int node = -1;
static int epoll = -1;

static void die(const char* what) {
  fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

static long long micros(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static int transfer(unsigned char endpoint, unsigned char* buffer) {
  struct usbdevfs_urb urb;
  memset(&urb, 0, sizeof urb);
  urb.type = USBDEVFS_URB_TYPE_INTERRUPT;
  urb.endpoint = endpoint;
  urb.buffer = buffer;
  urb.buffer_length = kFrameSize;
  if (ioctl(node, USBDEVFS_SUBMITURB, &urb) != 0) die("USBDEVFS_SUBMITURB");
  for (;;) {
    struct epoll_event event;
    int n = epoll_pwait(epoll, &event, 1, 1000, NULL);
    if (n < 0 && errno != EINTR) die("epoll_pwait");
    if (n == 0) {
      errno = ETIMEDOUT;
      die("epoll_pwait");
    }
    void* done = NULL;
    if (ioctl(node, USBDEVFS_REAPURBNDELAY, &done) == 0) break;
    if (errno != EAGAIN) die("USBDEVFS_REAPURBNDELAY");
  }
  if (urb.status != 0) {
    errno = -urb.status;
    die("URB");
  }
  return urb.actual_length;
}

static void parseFrame(const char* hex, unsigned char* frame) {
  if (strlen(hex) != 2 * kFrameSize) {
    fprintf(stderr, "floor: a frame is %d hexadecimal digits\n", 2 * kFrameSize);
    exit(2);
  }
  for (int i = 0; i < kFrameSize; ++i) {
    char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
    frame[i] = (unsigned char)strtoul(pair, NULL, 16);
  }
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: floor NODE FRAME_HEX...\n");
    return 2;
  }
  long long t0 = micros();
  node = open(argv[1], O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (node < 0) die("open");
  if (flock(node, LOCK_EX | LOCK_NB) != 0) die("flock");
  epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) die("epoll_create1");
  struct epoll_event watch = {.events = EPOLLOUT | EPOLLERR | EPOLLHUP, .data.fd = node};
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, node, &watch) != 0) die("epoll_ctl");

  struct usbdevfs_getdriver driver;
  memset(&driver, 0, sizeof driver);
  int bound = ioctl(node, USBDEVFS_GETDRIVER, &driver) == 0;
  if (!bound && errno != ENODATA) die("USBDEVFS_GETDRIVER");
  unsigned int iface = 0;
  if (bound) {
    struct usbdevfs_disconnect_claim claim;
    memset(&claim, 0, sizeof claim);
    claim.interface = iface;
    claim.flags = USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER;
    strcpy(claim.driver, "usbfs");
    if (ioctl(node, USBDEVFS_DISCONNECT_CLAIM, &claim) != 0) die("USBDEVFS_DISCONNECT_CLAIM");
  } else if (ioctl(node, USBDEVFS_CLAIMINTERFACE, &iface) != 0) {
    die("USBDEVFS_CLAIMINTERFACE");
  }
  long long t1 = micros();

  for (int i = 2; i < argc; ++i) {
    unsigned char request[kFrameSize];
    unsigned char reply[kFrameSize];
    parseFrame(argv[i], request);
    transfer(0x01, request);
    for (;;) {
      int n = transfer(0x81, reply);
      if (n == kFrameSize && reply[0] == kReply && reply[kSeq] == request[kSeq] &&
          reply[kClass] == request[kClass] && reply[kCommand] == request[kCommand]) {
        break;
      }
    }
  }
  long long t2 = micros();

  if (ioctl(node, USBDEVFS_RELEASEINTERFACE, &iface) != 0) die("USBDEVFS_RELEASEINTERFACE");
  if (bound) {
    struct usbdevfs_ioctl connect = {.ifno = 0, .ioctl_code = USBDEVFS_CONNECT, .data = NULL};
    if (ioctl(node, USBDEVFS_IOCTL, &connect) < 0) die("USBDEVFS_CONNECT");
  }
  close(epoll);
  close(node);
  long long t3 = micros();
  printf("open_us=%lld trips_us=%lld close_us=%lld\n", t1 - t0, t2 - t1, t3 - t2);
  return 0;
}
