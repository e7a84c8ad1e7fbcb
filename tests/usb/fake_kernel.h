// SPDX-License-Identifier: GPL-3.0-or-later
// A model of the parts of the kernel the program talks to: usbfs nodes
// with one interface, the regular files (and FIFOs, directories, ...) a
// profile's path may name, symbolic links and access checks, URBs in flight, epoll readiness,
// signal masks and handlers, and a clock that moves only when the code waits. It records every call
// and reports misuse (a record rewritten while in flight, a second URB in flight, a descriptor left
// open) as violations.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include "usb/sys.h"

namespace padlume::usb::fake {

using std::chrono::nanoseconds;

enum class Op {
  OpenPath,
  Open,
  Close,
  Fstat,
  Read,
  Flock,
  EpollCreate,
  EpollCtl,
  EpollWait,
  GetDriver,
  Disconnect,
  DisconnectClaim,
  ClaimAfterDetach,
  Connect,
  Claim,
  Release,
  Submit,
  ReapNonBlocking,
  Discard,
  Reap,
  SignalFd,
  CloseRange,
  ReadLink,
  Access,
};

// How the next URB on one endpoint direction completes.
struct Completion {
  std::vector<uint8_t> data{};  // IN: the bytes that arrive
  int status = 0;
  nanoseconds delay{0};               // after submission
  std::optional<int> actualLength{};  // default: data size (IN), buffer length (OUT)
};

// The scripted outcome of the next epoll wait.
// A signal raised during the wait is delivered to its handler, and the wait
// fails with `err`; one that is blocked and read through a signal descriptor
// in the epoll set makes the wait report that descriptor instead.
struct WaitEvent {
  int err = 0;
  nanoseconds elapse{0};
  int signal = 0;
};

struct FakeNode {
  uint16_t vendor = 0x1532;
  uint16_t product = 0x0A2E;
  mode_t type = S_IFCHR;
  unsigned major = 189;
  unsigned minor = 5;
  size_t descriptorLength = 18;
  int openErr = 0;  // of an open for reading or writing; an O_PATH open needs no rights
  // A regular file (type S_IFREG) reads as this text.
  std::string contents{};
  ino_t inode = 0;  // 0: one of its own, given when it is added
};

// A regular file at a path, such as a profile.
inline FakeNode regularFile(std::string contents) {
  FakeNode file;
  file.type = S_IFREG;
  file.contents = std::move(contents);
  return file;
}

class FakeKernel final : public Sys {
 public:
  FakeKernel();
  ~FakeKernel() override;

  // --- set-up
  // A usbfs node by default; a regular file, a FIFO or a directory by its
  // type. Access checks and opens of the path answer its openErr.
  void addNode(const std::string& path, FakeNode node = {});
  // The driver bound to interface 0 ("" for none). "usbfs" means another
  // program holds the interface: it cannot be claimed, and detaching it is
  // a violation.
  void setDriver(const std::string& name);
  void fail(Op op, int err, int times = 1);
  void queueIn(Completion completion);
  void queueOut(Completion completion);
  void queueWait(WaitEvent event);
  // The next non-blocking (or blocking) reap returns a completed URB that
  // was never submitted through the caller's record.
  void injectForeignReap(Op op);
  // The descriptor number is taken by something the code did not open, as
  // one inherited from a parent would be.
  void takeDescriptorElsewhere(int fd) { inUseElsewhere_.insert(fd); }
  // Another process holds the node's lock.
  void holdLockElsewhere(bool held = true) { lockedElsewhere_ = held; }
  // /proc is not mounted: reopening through /proc/self/fd fails.
  void unmountProc() { procMounted_ = false; }
  // Whoever is quicker than our reattach binds the interface as soon as we
  // release it: "usbfs" for another program's claim, or a kernel driver.
  void bindAfterRelease(const std::string& driver) { afterRelease_ = driver; }
  // The driver's module is removed (or blacklisted): a reattach binds
  // nothing, and the kernel answers 0 instead of 1.
  void removeDriverModule() { driverLoaded_ = false; }
  // From now on the path names another node; descriptors already open keep
  // the one they were opened on, as an inode would.
  void replaceNode(const std::string& path, FakeNode node) { nodes_[path] = node; }
  // The same, at the moment the path is next looked at through O_PATH.
  void replaceAfterLook(const std::string& path, FakeNode node) { swaps_[path] = node; }
  // A signal raised now: delivered at once unless blocked, else pending.
  void raise(int signum);
  // The signal is raised while the next URB is being submitted: it arrives
  // after whatever the code looked at before the submission.
  void raiseOnSubmit(int signum) { raiseOnSubmit_ = signum; }
  // Every call into the kernel, a clock reading included, takes this long,
  // as on a real machine, where no two readings are equal.
  void setTimePerCall(nanoseconds d) { timePerCall_ = d; }
  void setInitialClock(nanoseconds t) { clock_ = t; }
  void advance(nanoseconds d) { clock_ += d; }

  // --- observations
  nanoseconds clock() const { return clock_; }
  const std::vector<std::string>& calls() const { return calls_; }
  // The clock is read through the vDSO, not a system call, except where the
  // clock source has none (many virtual machines): counted apart.
  int clockReads() const { return clockReads_; }
  // A step of a seam beside the kernel, in order among its calls.
  void note(std::string step) { calls_.push_back(std::move(step)); }
  void clearCalls() {
    calls_.clear();
    clockReads_ = 0;
  }
  const std::vector<std::vector<uint8_t>>& sent() const { return sent_; }
  const std::vector<int>& waitTimeouts() const { return waitTimeouts_; }
  const std::vector<std::string>& violations() const { return violations_; }
  const std::string& driver() const { return driver_; }
  bool claimed() const { return claimed_; }
  size_t openDescriptors() const { return fds_.size(); }
  // Opens for reading or writing issued for a path (through /proc or
  // directly).
  int readWriteOpens(const std::string& path) const {
    auto it = readWriteOpens_.find(path);
    return it == readWriteOpens_.end() ? 0 : it->second;
  }
  size_t urbsInFlight() const { return urbs_.size(); }
  // The process's interrupting signals are blocked and read through a
  // signal descriptor.
  bool signalsBlocked() const;
  // The mask and the handlers are what they were before the test.
  bool signalStateRestored() const;
  void setInitialAction(int signum, void (*handler)(int));
  // The signal was blocked before the test, as a caller may leave it.
  void blockInitially(int signum);
  // Times the process was stopped by a stop signal's default action.
  int stops() const { return stops_; }
  // sigprocmask and sigaction calls, which calls() leaves out.
  int signalCalls() const { return signalCalls_; }

  // --- Sys
  int open(const std::string& path, int flags, int& fd) override;
  int close(int fd) override;
  int closeRange(unsigned first, unsigned last) override;
  int fstat(int fd, struct stat& st) override;
  int read(int fd, std::span<uint8_t> buffer, size_t& count) override;
  // Files and directories are the real ones (a test's throw-away sysfs
  // tree), reached through descriptors of this kernel, each call recorded.
  int openAt(int dirfd, const char* path, int flags, int& fd) override;
  int readDirectory(int fd, std::span<uint8_t> buffer, size_t& count) override;
  // Links are the real ones of a test's sysfs tree.
  int readLinkAt(int dirfd, const char* path, std::span<char> buffer, size_t& count) override;
  // Judged from the nodes: a missing one is ENOENT, else its openErr.
  int accessAt(int dirfd, const char* path, int mode, int flags) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  int ioctlValue(int fd, unsigned long request, void* arg, int& value) override;
  int flock(int fd, int operation) override;
  int epollCreate1(int flags, int& fd) override;
  int epollCtl(int epfd, int op, int fd, epoll_event* event) override;
  int epollWait(int epfd, epoll_event* events, int maxEvents, int timeoutMs, int& count) override;
  int signalMask(int how, const sigset_t* set, sigset_t* old) override;
  int signalAction(int signum, const struct sigaction* action, struct sigaction* old) override;
  int signalFd(const sigset_t& set, int flags, int& fd) override;
  nanoseconds now() override {
    ++clockReads_;
    spend();
    return clock_;
  }

 private:
  enum class Kind { Node, Epoll, File, Signals };
  struct Descriptor {
    Kind kind;
    std::string path;
    FakeNode node{};  // the inode it was opened on
    bool pathOnly = false;
    bool locked = false;
    size_t readOffset = 0;
    int watched = -1;         // epoll: the registered node
    int watchedSignals = -1;  // epoll: the registered signal descriptor
    int real = -1;            // file: the real descriptor behind it
    sigset_t signals{};       // signal descriptor: what it reads
  };
  // The fields of a usbdevfs_urb (which cannot be a member: it ends in a
  // flexible array).
  struct Record {
    unsigned char type = 0;
    unsigned char endpoint = 0;
    int status = 0;
    unsigned int flags = 0;
    void* buffer = nullptr;
    int bufferLength = 0;
    int actualLength = 0;
    int startFrame = 0;
    int numberOfPackets = 0;
    int errorCount = 0;
    unsigned int signr = 0;
    void* usercontext = nullptr;
    bool operator==(const Record&) const = default;
  };
  static Record recordOf(const usbdevfs_urb& urb);

  struct Urb {
    usbdevfs_urb* user = nullptr;
    Record snapshot;
    std::vector<uint8_t> outData;
    Completion completion;
    bool completes = false;
    nanoseconds completeAt{0};
    uint64_t order = 0;
  };

  bool injected(Op op, int& err);
  void spend() { clock_ += timePerCall_; }
  // The lowest descriptor number not yet handed out.
  int allocate();
  int disconnectClaim(const usbdevfs_disconnect_claim& request);
  void violation(std::string what);
  Descriptor* node(int fd);
  int submit(int fd, usbdevfs_urb* urb);
  int reap(int fd, void** slot, bool blocking);
  int discard(int fd, void* urb);
  void complete(Urb& urb);
  std::deque<Urb>::iterator earliestCompleted(int fd, bool includeFuture);
  void deliver(int signum);
  void deliverPending(const sigset_t& mask);
  // A pending signal that the signal descriptor `fd` reads, 0 if none.
  int readableSignal(int fd) const;
  int readSignals(Descriptor& d, std::span<uint8_t> buffer, size_t& count);

  nanoseconds clock_{std::chrono::seconds(1000)};
  nanoseconds timePerCall_{0};
  int raiseOnSubmit_ = 0;
  int nextFd_ = 3;
  ino_t nextInode_ = 100;
  std::set<int> inUseElsewhere_;
  std::map<int, Descriptor> fds_;
  std::map<std::string, FakeNode> nodes_;
  std::string driver_ = "xpad";
  bool claimed_ = false;
  std::map<Op, std::deque<int>> failures_;
  std::deque<Completion> inScript_;
  std::deque<Completion> outScript_;
  std::deque<WaitEvent> waitScript_;
  std::map<Op, int> foreignReaps_;
  bool lockedElsewhere_ = false;
  bool procMounted_ = true;
  std::string afterRelease_;
  bool driverLoaded_ = true;
  std::map<std::string, FakeNode> swaps_;
  std::map<std::string, int> readWriteOpens_;
  std::deque<Urb> urbs_;  // submitted, not yet reaped
  uint64_t submissions_ = 0;
  std::unique_ptr<usbdevfs_urb> foreign_ = std::make_unique<usbdevfs_urb>();

  std::vector<std::string> calls_;
  int clockReads_ = 0;
  std::vector<std::vector<uint8_t>> sent_;
  std::vector<int> waitTimeouts_;
  std::vector<std::string> violations_;

  int signalCalls_ = 0;
  int stops_ = 0;
  sigset_t mask_{};
  sigset_t initialMask_{};
  std::set<int> pending_;
  std::map<int, struct sigaction> actions_;
  std::map<int, struct sigaction> initialActions_;
};

}  // namespace padlume::usb::fake
