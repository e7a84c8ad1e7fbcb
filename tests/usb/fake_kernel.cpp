// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/fake_kernel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <cstdlib>

#include <dirent.h>
#include <unistd.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/sysmacros.h>

namespace padlume::usb::fake {

namespace {

// The signals whose default action would end the process while the
// controller is detached, as far as a test looks at them.
const std::array<int, 18> kInterrupting = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU,  SIGXFSZ,
    SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGABRT, SIGSYS,  SIGTRAP, SIGRTMIN, SIGRTMAX};

// Time moves on but stops at the end of the clock's range: a wait for the
// largest deadline must not wrap the fake clock round to the past.
nanoseconds later(nanoseconds t, nanoseconds d) {
  // The test subtracts from the maximum instead of adding first, so it can't overflow itself as
  // long as d isn't negative. With t five nanoseconds below the maximum and d of ten, the result
  // is the maximum.
  return t > nanoseconds::max() - d ? nanoseconds::max() : t + d;
}

std::vector<uint8_t> deviceDescriptor(const FakeNode& node) {
  // Both ids are stored low byte first, as USB descriptors are: the default vendor 0x1532 becomes
  // 0x32, 0x15.
  std::vector<uint8_t> d = {18,
                            1,
                            0x00,
                            0x02,
                            0,
                            0,
                            0,
                            64,
                            static_cast<uint8_t>(node.vendor),
                            static_cast<uint8_t>(node.vendor >> 8),
                            static_cast<uint8_t>(node.product),
                            static_cast<uint8_t>(node.product >> 8),
                            0x00,
                            0x01,
                            1,
                            2,
                            3,
                            1};
  // A node's descriptorLength can shorten the descriptor but not pad it: 8 leaves the first 8
  // bytes, 40 still gives 18. That lets a test offer a truncated descriptor.
  d.resize(std::min(node.descriptorLength, d.size()));
  return d;
}

}  // namespace

FakeKernel::Record FakeKernel::recordOf(const usbdevfs_urb& urb) {
  // The values are matched to Record's members by position, so this list and the struct must keep
  // the same order.
  return Record{urb.type,          urb.endpoint,    urb.status,
                urb.flags,         urb.buffer,      urb.buffer_length,
                urb.actual_length, urb.start_frame, urb.number_of_packets,
                urb.error_count,   urb.signr,       urb.usercontext};
}

FakeKernel::FakeKernel() {
  // Both masks start out equal, so signalStateRestored() holds until the code under test changes
  // something.
  sigemptyset(&mask_);
  sigemptyset(&initialMask_);
}

FakeKernel::~FakeKernel() = default;

void FakeKernel::addNode(const std::string& path, FakeNode node) {
  // Inode numbers are handed out from 100 upwards, so nodes added without one differ in st_ino.
  // replaceNode() and replaceAfterLook() don't pass through here and store the inode number as
  // given.
  if (node.inode == 0) node.inode = nextInode_++;
  nodes_[path] = std::move(node);
}

void FakeKernel::setDriver(const std::string& name) { driver_ = name; }

void FakeKernel::fail(Op op, int err, int times) {
  // Each queued error is used up by one call of that operation, oldest first. fail(op, EIO, 2)
  // makes the next two calls fail with EIO, and the third behaves normally.
  for (int i = 0; i < times; ++i) failures_[op].push_back(err);
}

void FakeKernel::queueIn(Completion completion) { inScript_.push_back(std::move(completion)); }

void FakeKernel::queueOut(Completion completion) { outScript_.push_back(std::move(completion)); }

void FakeKernel::queueWait(WaitEvent event) { waitScript_.push_back(event); }

void FakeKernel::injectForeignReap(Op op) { ++foreignReaps_[op]; }

void FakeKernel::raise(int signum) {
  // Pending signals form a set, so raising a blocked signal twice before it is taken leaves one
  // instance, as with standard signals.
  if (sigismember(&mask_, signum)) {
    pending_.insert(signum);
  } else {
    deliver(signum);
  }
}

void FakeKernel::setInitialAction(int signum, void (*handler)(int)) {
  actions_[signum] = {};
  actions_[signum].sa_handler = handler;
  // The action becomes part of the baseline for signalStateRestored(), so this belongs before the
  // code under test installs its own handlers.
  initialActions_[signum] = actions_[signum];
}

void FakeKernel::blockInitially(int signum) {
  sigaddset(&mask_, signum);
  sigaddset(&initialMask_, signum);
}

bool FakeKernel::signalsBlocked() const {
  for (int signum : kInterrupting) {
    if (!sigismember(&mask_, signum)) return false;
  }
  // One descriptor has to read the whole list. Two descriptors that share the signals between them
  // don't count.
  return std::any_of(fds_.begin(), fds_.end(), [](const auto& entry) {
    const Descriptor& d = entry.second;
    return d.kind == Kind::Signals &&
           std::all_of(kInterrupting.begin(), kInterrupting.end(),
                       [&](int s) { return sigismember(&d.signals, s); });
  });
}

bool FakeKernel::signalStateRestored() const {
  for (int signum = 1; signum < NSIG; ++signum) {
    if (sigismember(&mask_, signum) != sigismember(&initialMask_, signum)) return false;
  }
  for (int signum = 1; signum < NSIG; ++signum) {
    auto handlerOf = [signum](const std::map<int, struct sigaction>& actions) {
      auto it = actions.find(signum);
      // A missing entry stands for SIG_DFL, so a handler that was installed and then set back to
      // the default compares equal although the map now holds an entry. Flags and masks of the
      // action aren't compared.
      return it == actions.end() ? SIG_DFL : it->second.sa_handler;
    };
    if (handlerOf(actions_) != handlerOf(initialActions_)) return false;
  }
  return true;
}

bool FakeKernel::injected(Op op, int& err) {
  auto it = failures_.find(op);
  // After its last error is taken, an operation keeps an empty queue in the map, hence the second
  // test. When nothing is queued, err keeps the caller's value.
  if (it == failures_.end() || it->second.empty()) return false;
  err = it->second.front();
  it->second.pop_front();
  return true;
}

int FakeKernel::allocate() {
  while (inUseElsewhere_.count(nextFd_) != 0) ++nextFd_;
  // Numbers aren't reused after a close, so a stale descriptor finds no entry instead of quietly
  // reaching a newer one. With 4 taken elsewhere, the first two calls give 3 and 5.
  return nextFd_++;
}

void FakeKernel::violation(std::string what) { violations_.push_back(std::move(what)); }

FakeKernel::Descriptor* FakeKernel::node(int fd) {
  auto it = fds_.find(fd);
  // Modelled regular files are of kind Node too, while real files opened through openAt() are not.
  // Descriptors opened with O_PATH are returned as well, so callers that need access rights must
  // check pathOnly themselves.
  if (it == fds_.end() || it->second.kind != Kind::Node) return nullptr;
  return &it->second;
}

int FakeKernel::open(const std::string& path, int flags, int& fd) {
  fd = -1;
  int err = 0;
  if (flags == (O_PATH | O_CLOEXEC)) {
    calls_.push_back("open-path");
    if (injected(Op::OpenPath, err)) return err;
    auto it = nodes_.find(path);
    if (it == nodes_.end()) return ENOENT;
    fd = allocate();
    // The descriptor gets its own copy of the node, which is what keeps it on the old one when the
    // path is later given another.
    fds_[fd] = Descriptor{Kind::Node, path, it->second, true};
    // The swap comes after the copy above: this look still sees the old node, while the next open
    // by path sees the new one. Erasing the entry makes it happen once.
    if (auto swap = swaps_.find(path); swap != swaps_.end()) {
      nodes_[path] = swap->second;
      swaps_.erase(swap);
    }
    return 0;
  }
  calls_.push_back("open");
  // Two sets of flags are accepted, one for a device node and one for reading a file. O_NONBLOCK
  // in the second keeps an open from hanging if the path turns out to be a FIFO. A mismatch is
  // recorded, but the open goes on.
  if (flags != (O_RDWR | O_CLOEXEC | O_NOCTTY) &&
      flags != (O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    violation(fmt::format("open flags 0x{:x}", flags));
  }
  if (injected(Op::Open, err)) return err;
  std::string target = path;
  FakeNode inode{};
  constexpr std::string_view kProcFd = "/proc/self/fd/";
  // A path such as /proc/self/fd/3 leads to the node descriptor 3 was opened on, not to whatever
  // its path names now. Code that looks first and reopens this way therefore stays on the node it
  // checked, even after a swap.
  if (path.starts_with(kProcFd)) {
    if (!procMounted_) return ENOENT;
    auto it = fds_.find(std::atoi(path.c_str() + kProcFd.size()));
    if (it == fds_.end()) return ENOENT;
    target = it->second.path;
    inode = it->second.node;
  } else {
    auto it = nodes_.find(path);
    if (it == nodes_.end()) return ENOENT;
    inode = it->second;
  }
  // Opens refused through openErr are counted too, because this comes before that check. A reopen
  // through /proc counts for the path the first descriptor was opened on.
  ++readWriteOpens_[target];
  if (inode.openErr != 0) return inode.openErr;
  const bool readWrite = (flags & O_ACCMODE) == O_RDWR;
  if (readWrite && (inode.type != S_IFCHR || inode.major != 189)) {
    violation(fmt::format("read-write open of {}, which is not a usbfs node", target));
  }
  if (!readWrite && inode.type != S_IFREG) {
    violation(fmt::format("open for reading of {}, which is not a regular file", target));
  }
  fd = allocate();
  fds_[fd] = Descriptor{Kind::Node, target, inode};
  return 0;
}

int FakeKernel::openAt(int dirfd, const char* path, int flags, int& fd) {
  calls_.push_back(fmt::format("openat {}", path));
  fd = -1;
  int base = AT_FDCWD;
  if (dirfd != AT_FDCWD) {
    auto it = fds_.find(dirfd);
    if (it == fds_.end() || it->second.kind != Kind::File) return EBADF;
    // The real system call knows nothing of this kernel's numbers, so the fake directory
    // descriptor is translated to the real one behind it.
    base = it->second.real;
  }
  if ((flags & O_CLOEXEC) == 0) violation(fmt::format("openat of {} without O_CLOEXEC", path));
  int real = ::openat(base, path, flags);
  if (real < 0) return errno;
  // The caller sees a number from this kernel's own sequence, and the real descriptor stays in the
  // entry until close() or closeRange() closes it.
  fd = allocate();
  Descriptor file{Kind::File, path};
  file.real = real;
  fds_[fd] = file;
  return 0;
}

int FakeKernel::readLinkAt(int dirfd, const char* path, std::span<char> buffer, size_t& count) {
  calls_.push_back(fmt::format("readlink {}", path));
  count = 0;
  int err = 0;
  if (injected(Op::ReadLink, err)) return err;
  if (dirfd != AT_FDCWD) return EBADF;
  ssize_t n = ::readlinkat(AT_FDCWD, path, buffer.data(), buffer.size());
  if (n < 0) return errno;
  // readlinkat writes no terminating zero, so count is the one sign of where the target ends.
  count = static_cast<size_t>(n);
  return 0;
}

int FakeKernel::accessAt(int dirfd, const char* path, int mode, int flags) {
  calls_.push_back(fmt::format("access {}", path));
  int err = 0;
  if (injected(Op::Access, err)) return err;
  if (dirfd != AT_FDCWD || mode != (R_OK | W_OK) || flags != AT_EACCESS) {
    violation(fmt::format("access of {} with mode {} and flags 0x{:x}", path, mode, flags));
  }
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return ENOENT;
  return it->second.openErr;
}

int FakeKernel::readDirectory(int fd, std::span<uint8_t> buffer, size_t& count) {
  calls_.push_back("getdents");
  count = 0;
  auto it = fds_.find(fd);
  if (it == fds_.end() || it->second.kind != Kind::File) return EBADF;
  // At the end of the directory the call gives 0, which the caller sees as success with a count of
  // 0.
  ssize_t n = ::getdents64(it->second.real, buffer.data(), buffer.size());
  if (n < 0) return errno;
  count = static_cast<size_t>(n);
  return 0;
}

// Only files are ever closed this way: a range that takes in a node, an
// epoll instance or a descriptor that is not open would close another's.
int FakeKernel::closeRange(unsigned first, unsigned last) {
  calls_.push_back("close_range");
  int err = 0;
  // An injected failure closes nothing: the whole range stays open, and the caller has to close
  // the descriptors another way.
  if (injected(Op::CloseRange, err)) return err;
  for (unsigned fd = first; fd <= last; ++fd) {
    auto it = fds_.find(static_cast<int>(fd));
    if (it == fds_.end() || it->second.kind != Kind::File) {
      violation(fmt::format("close_range over descriptor {}, which is not an open file", fd));
      // The rest of the range is still closed after a violation, so one wrong descriptor doesn't
      // make the others look leaked.
      continue;
    }
    ::close(it->second.real);
    fds_.erase(it);
  }
  return 0;
}

int FakeKernel::close(int fd) {
  calls_.push_back("close");
  auto it = fds_.find(fd);
  if (it == fds_.end()) {
    violation(fmt::format("close of unknown descriptor {}", fd));
    return EBADF;
  }
  // Real files return before the injected failure is looked up, so an error queued for Op::Close
  // waits for a node, epoll or signal descriptor.
  if (it->second.kind == Kind::File) {
    ::close(it->second.real);
    fds_.erase(it);
    return 0;
  }
  if (it->second.kind == Kind::Node && it->second.node.type == S_IFCHR && !it->second.pathOnly) {
    // Closing a usbfs node kills its URBs and frees them without copying
    // anything back, and gives up the claim (but binds no driver).
    urbs_.clear();
    claimed_ = false;
  }
  // The entry goes before an injected error is returned, as Linux gives up the number even when
  // close fails. A caller that tries again closes an unknown descriptor, which is a violation.
  fds_.erase(it);
  int err = 0;
  if (injected(Op::Close, err)) return err;
  return 0;
}

int FakeKernel::fstat(int fd, struct stat& st) {
  calls_.push_back("fstat");
  int err = 0;
  if (injected(Op::Fstat, err)) return err;
  Descriptor* d = node(fd);
  if (d == nullptr) return EBADF;
  const FakeNode& n = d->node;
  st = {};
  st.st_mode = n.type | 0600;
  st.st_rdev = n.type == S_IFCHR ? makedev(n.major, n.minor) : 0;
  // Every node reports the same st_dev, so telling one from another rests on st_ino.
  st.st_dev = makedev(0, 42);
  st.st_ino = n.inode;
  st.st_size = static_cast<off_t>(n.contents.size());
  return 0;
}

int FakeKernel::read(int fd, std::span<uint8_t> buffer, size_t& count) {
  spend();
  count = 0;
  // Signal descriptors and real files are served before the injected failure is looked up, so an
  // error queued for Op::Read is kept for a modelled node.
  if (auto it = fds_.find(fd); it != fds_.end() && it->second.kind == Kind::Signals) {
    calls_.push_back("read signals");
    return readSignals(it->second, buffer, count);
  }
  calls_.push_back("read");
  if (auto it = fds_.find(fd); it != fds_.end() && it->second.kind == Kind::File) {
    ssize_t n = ::read(it->second.real, buffer.data(), buffer.size());
    if (n < 0) return errno;
    count = static_cast<size_t>(n);
    return 0;
  }
  int err = 0;
  if (injected(Op::Read, err)) return err;
  Descriptor* d = node(fd);
  if (d == nullptr || d->pathOnly) return EBADF;
  std::vector<uint8_t> bytes =
      d->node.type == S_IFREG
          ? std::vector<uint8_t>(d->node.contents.begin(), d->node.contents.end())
          : deviceDescriptor(d->node);
  // Reading on from the last offset gives short counts and then the end of the file. An 18-byte
  // descriptor read through an 8-byte buffer gives 8, 8, 2 and then 0.
  if (d->readOffset >= bytes.size()) return 0;
  count = std::min(buffer.size(), bytes.size() - d->readOffset);
  std::memcpy(buffer.data(), bytes.data() + d->readOffset, count);
  d->readOffset += count;
  return 0;
}

int FakeKernel::flock(int fd, int operation) {
  calls_.push_back("flock");
  Descriptor* d = node(fd);
  // A descriptor opened with O_PATH can't be locked, so the caller must reopen the node before
  // taking the lock.
  if (d == nullptr || d->pathOnly) return EBADF;
  if (operation != (LOCK_EX | LOCK_NB)) violation(fmt::format("flock operation {}", operation));
  int err = 0;
  if (injected(Op::Flock, err)) return err;
  if (lockedElsewhere_) return EWOULDBLOCK;
  d->locked = true;
  return 0;
}

int FakeKernel::disconnectClaim(const usbdevfs_disconnect_claim& request) {
  calls_.push_back("DISCONNECT_CLAIM");
  int err = 0;
  if (injected(Op::DisconnectClaim, err)) return err;
  // These flags and this driver name ask for any driver to be detached except usbfs, which is how
  // a program avoids throwing out another program's claim.
  if (request.interface != 0 || request.flags != USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER ||
      std::string_view(request.driver) != "usbfs") {
    violation("DISCONNECT_CLAIM that could take another program's claim");
  }
  if (claimed_ || driver_ == "usbfs") return EBUSY;
  driver_.clear();
  // The driver is already gone here, so a failure queued for ClaimAfterDetach leaves the interface
  // with neither driver nor claim. The caller has to notice this and reattach the driver.
  if (injected(Op::ClaimAfterDetach, err)) return err;
  claimed_ = true;
  return 0;
}

int FakeKernel::ioctl(int fd, unsigned long request, void* arg) {
  int value = 0;
  // The positive result is dropped, so a caller that must know whether CONNECT bound a driver has
  // to use ioctlValue().
  return ioctlValue(fd, request, arg, value);
}

int FakeKernel::ioctlValue(int fd, unsigned long request, void* arg, int& value) {
  spend();
  value = 0;
  int err = 0;
  if (node(fd) == nullptr || node(fd)->pathOnly) {
    violation(fmt::format("ioctl 0x{:x} on descriptor {}, not a usbfs node", request, fd));
    return EBADF;
  }
  switch (request) {
    case USBDEVFS_GETDRIVER: {
      calls_.push_back("GETDRIVER");
      if (injected(Op::GetDriver, err)) return err;
      auto* query = static_cast<usbdevfs_getdriver*>(arg);
      if (query->interface != 0) violation("GETDRIVER for another interface");
      // Our own claim shows up as "usbfs", just as another program's does, so the name alone
      // doesn't tell the two apart.
      const std::string name = claimed_ ? "usbfs" : driver_;
      if (name.empty()) return ENODATA;
      // Clearing the field first ends the copied name with a zero. A name given to setDriver()
      // must be shorter than this array.
      std::memset(query->driver, 0, sizeof query->driver);
      std::memcpy(query->driver, name.data(), name.size());
      return 0;
    }
    case USBDEVFS_IOCTL: {
      auto* command = static_cast<usbdevfs_ioctl*>(arg);
      if (command->ifno != 0 || command->data != nullptr) violation("USBDEVFS_IOCTL arguments");
      if (command->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        calls_.push_back("DISCONNECT");
        if (injected(Op::Disconnect, err)) return err;
        if (driver_ == "usbfs") violation("detached another program's claim");
        if (driver_.empty()) return ENODATA;
        driver_.clear();
        return 0;
      }
      if (command->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        calls_.push_back("CONNECT");
        if (injected(Op::Connect, err)) return err;
        // Another program's claim, a kernel driver already bound, or our
        // own claim still standing: the interface has a driver.
        if (!driver_.empty() || claimed_) return EBUSY;
        if (driverLoaded_) {
          driver_ = "xpad";
          value = 1;
        }
        return 0;
      }
      violation(fmt::format("USBDEVFS_IOCTL code 0x{:x}", command->ioctl_code));
      return EINVAL;
    }
    case USBDEVFS_DISCONNECT_CLAIM:
      return disconnectClaim(*static_cast<usbdevfs_disconnect_claim*>(arg));
    case USBDEVFS_CLAIMINTERFACE: {
      calls_.push_back("CLAIM");
      if (*static_cast<unsigned int*>(arg) != 0) violation("claim of another interface");
      if (injected(Op::Claim, err)) return err;
      // A plain claim detaches nothing: the driver must have been removed by an earlier
      // DISCONNECT, or the claim fails with EBUSY.
      if (!driver_.empty() || claimed_) return EBUSY;
      claimed_ = true;
      return 0;
    }
    case USBDEVFS_RELEASEINTERFACE: {
      calls_.push_back("RELEASE");
      if (*static_cast<unsigned int*>(arg) != 0) violation("release of another interface");
      if (injected(Op::Release, err)) return err;
      if (!claimed_) return EINVAL;
      claimed_ = false;
      // The other party binds within the release itself, so there is no moment in which our
      // CONNECT could win. It gets EBUSY.
      if (!afterRelease_.empty()) driver_ = afterRelease_;
      return 0;
    }
    case USBDEVFS_SUBMITURB: {
      auto* urb = static_cast<usbdevfs_urb*>(arg);
      calls_.push_back(fmt::format("SUBMIT 0x{:02x}", urb->endpoint));
      // The exchange clears the request before the handler can run, so the signal is raised once.
      // It comes ahead of the injected failure and is raised even when the submission then fails.
      if (raiseOnSubmit_ != 0) raise(std::exchange(raiseOnSubmit_, 0));
      if (injected(Op::Submit, err)) return err;
      return submit(fd, urb);
    }
    case USBDEVFS_REAPURBNDELAY:
      calls_.push_back("REAPNDELAY");
      if (injected(Op::ReapNonBlocking, err)) return err;
      return reap(fd, static_cast<void**>(arg), false);
    case USBDEVFS_DISCARDURB:
      calls_.push_back("DISCARD");
      if (injected(Op::Discard, err)) return err;
      return discard(fd, arg);
    case USBDEVFS_REAPURB:
      calls_.push_back("REAP");
      if (injected(Op::Reap, err)) return err;
      return reap(fd, static_cast<void**>(arg), true);
    default: violation(fmt::format("unknown ioctl 0x{:x}", request)); return EINVAL;
  }
}

int FakeKernel::submit(int /*fd*/, usbdevfs_urb* urb) {
  if (!urbs_.empty()) violation("a second URB submitted while one is in flight");
  // The result fields must be zero on submission, so a record reused after a reap has to be reset
  // first. A refused record isn't queued and uses up no scripted completion.
  if (urb->type != USBDEVFS_URB_TYPE_INTERRUPT ||
      (urb->endpoint != 0x01 && urb->endpoint != 0x81) || urb->status != 0 || urb->flags != 0 ||
      urb->buffer == nullptr || urb->buffer_length <= 0 || urb->actual_length != 0 ||
      urb->start_frame != 0 || urb->number_of_packets != 0 || urb->error_count != 0 ||
      urb->signr != 0) {
    violation("malformed URB record");
    return EINVAL;
  }
  Urb u;
  u.user = urb;
  u.snapshot = recordOf(*urb);
  u.order = submissions_++;
  const bool in = (urb->endpoint & 0x80) != 0;
  std::deque<Completion>& script = in ? inScript_ : outScript_;
  if (!in) {
    const auto* bytes = static_cast<const uint8_t*>(urb->buffer);
    // This copy serves twice: sent() reports it, and complete() compares the buffer with it to
    // catch changes made in flight.
    u.outData.assign(bytes, bytes + urb->buffer_length);
    sent_.push_back(u.outData);
  }
  // The script is consumed on submission, not on completion. An IN completion queued after its URB
  // was submitted therefore goes to the next IN URB, and the earlier one stays in flight until it
  // is discarded.
  if (!script.empty()) {
    u.completion = std::move(script.front());
    script.pop_front();
    u.completes = true;
  } else {
    u.completes = !in;  // OUT completes at once; IN waits for a scripted reply
  }
  u.completeAt = later(clock_, u.completion.delay);
  urbs_.push_back(std::move(u));
  return 0;
}

void FakeKernel::complete(Urb& u) {
  usbdevfs_urb* record = u.user;
  // The kernel copies into the caller's memory now; the record must still
  // be the one submitted, and an OUT buffer must not have changed.
  if (recordOf(*record) != u.snapshot) violation("URB record rewritten while in flight");
  const bool in = (u.snapshot.endpoint & 0x80) != 0;
  // The address comes from the snapshot, so the buffer checked is the one submitted even if the
  // record now points elsewhere.
  if (!in && std::memcmp(u.snapshot.buffer, u.outData.data(), u.outData.size()) != 0) {
    violation("OUT buffer rewritten while in flight");
  }
  const int length = u.snapshot.bufferLength;
  record->status = u.completion.status;
  if (in) {
    // Data beyond the buffer is cut off: 64 scripted bytes into a 32-byte buffer copy 32 and
    // report 32. A scripted actualLength replaces the reported figure without being checked
    // against the buffer, so a test can report a length that doesn't fit the data.
    size_t n = std::min(u.completion.data.size(), static_cast<size_t>(length));
    if (n > 0) std::memcpy(u.snapshot.buffer, u.completion.data.data(), n);
    record->actual_length = u.completion.actualLength.value_or(static_cast<int>(n));
  } else {
    record->actual_length = u.completion.actualLength.value_or(length);
  }
}

std::deque<FakeKernel::Urb>::iterator FakeKernel::earliestCompleted(int /*fd*/,
                                                                    bool includeFuture) {
  auto best = urbs_.end();
  for (auto it = urbs_.begin(); it != urbs_.end(); ++it) {
    // Callers that may move the clock forward ask for future completions too, while a non-blocking
    // reap sees just those already due.
    if (!it->completes || (!includeFuture && it->completeAt > clock_)) continue;
    // Delays can make a later submission finish first, so the queue's order isn't enough: of URBs
    // due at 1005 s and 1003 s, the second wins. Equal times fall back to submission order.
    if (best == urbs_.end() || it->completeAt < best->completeAt ||
        (it->completeAt == best->completeAt && it->order < best->order)) {
      best = it;
    }
  }
  return best;
}

int FakeKernel::reap(int fd, void** slot, bool blocking) {
  Op op = blocking ? Op::Reap : Op::ReapNonBlocking;
  // The caller's own URBs stay in flight and the clock stands still. The caller must compare the
  // returned pointer with its record before trusting the result.
  if (foreignReaps_[op] > 0) {
    --foreignReaps_[op];
    *foreign_ = usbdevfs_urb{};
    *slot = foreign_.get();
    return 0;
  }
  auto it = earliestCompleted(fd, blocking);
  if (it == urbs_.end()) {
    if (!blocking) return EAGAIN;
    // Returning an error in place of waiting lets the test fail with a message instead of hanging.
    violation("blocking reap with no URB that will complete: it would wait for ever");
    return ENODEV;
  }
  // A blocking reap jumps to the moment of completion. The maximum keeps the clock from going back
  // when the URB finished earlier.
  clock_ = std::max(clock_, it->completeAt);
  // Results reach the caller's record here and not when the completion time passes, so a caller
  // that reads the record before reaping sees the old values. The entry must outlive this call,
  // which reads its snapshot and data.
  complete(*it);
  *slot = it->user;
  urbs_.erase(it);
  return 0;
}

int FakeKernel::discard(int /*fd*/, void* urb) {
  for (Urb& u : urbs_) {
    if (u.user != urb) continue;
    if (u.completes && u.completeAt <= clock_) return EINVAL;  // already given back
    // A discarded URB stays in the queue and completes now with -ENOENT and no data. The caller
    // still has to reap it before using the record or buffer again.
    u.completion = Completion{{}, -ENOENT, nanoseconds{0}, 0};
    u.completes = true;
    u.completeAt = clock_;
    return 0;
  }
  // The URB was never submitted or has already been reaped.
  return EINVAL;
}

int FakeKernel::epollCreate1(int flags, int& fd) {
  calls_.push_back("epoll_create1");
  fd = -1;
  if (flags != EPOLL_CLOEXEC) violation("epoll instance without close-on-exec");
  int err = 0;
  if (injected(Op::EpollCreate, err)) return err;
  fd = allocate();
  fds_[fd] = Descriptor{Kind::Epoll, ""};
  return 0;
}

int FakeKernel::epollCtl(int epfd, int op, int fd, epoll_event* event) {
  calls_.push_back("epoll_ctl");
  auto it = fds_.find(epfd);
  auto target = fds_.find(fd);
  const bool signals = target != fds_.end() && target->second.kind == Kind::Signals;
  // 0x1C is EPOLLOUT, EPOLLERR and EPOLLHUP together (0x4, 0x8 and 0x10). usbfs reports a finished
  // URB as writable, for IN transfers too.
  const uint32_t expected = signals ? static_cast<uint32_t>(EPOLLIN) : 0x1Cu;
  // The event's data is a union, so setting data.fd alone may leave stray bits in the upper half
  // of u64. The check requires the caller to clear the event first.
  if (it == fds_.end() || it->second.kind != Kind::Epoll || op != EPOLL_CTL_ADD ||
      (!signals && node(fd) == nullptr) || event->events != expected || event->data.fd != fd ||
      (event->data.u64 >> 32) != 0) {
    violation("malformed epoll registration");
  }
  int err = 0;
  if (injected(Op::EpollCtl, err)) return err;
  if (signals) {
    it->second.watchedSignals = fd;
  } else {
    it->second.watched = fd;
  }
  return 0;
}

int FakeKernel::epollWait(int epfd, epoll_event* events, int maxEvents, int timeoutMs, int& count) {
  spend();
  calls_.push_back("epoll_wait");
  waitTimeouts_.push_back(timeoutMs);
  count = 0;
  auto it = fds_.find(epfd);
  if (it == fds_.end() || it->second.kind != Kind::Epoll || it->second.watched < 0) {
    violation("wait on something other than the registered epoll instance");
    return EBADF;
  }
  if (maxEvents < 1 || timeoutMs < 1) violation(fmt::format("wait for {} ms", timeoutMs));
  int err = 0;
  if (injected(Op::EpollWait, err)) return err;

  const int signalFd = it->second.watchedSignals;
  auto reportSignals = [&] {
    events[0] = {};
    events[0].events = EPOLLIN;
    events[0].data.fd = signalFd;
    count = 1;
    return 0;
  };
  const sigset_t& waitMask = mask_;  // the wait changes no mask
  // Signals go ahead of scripted events and URBs, so code under test sees an interruption even
  // when a transfer is ready as well.
  if (std::any_of(pending_.begin(), pending_.end(),
                  [&](int s) { return !sigismember(&waitMask, s); })) {
    deliverPending(waitMask);
    return EINTR;
  }
  // A signal already pending is reported at once, without moving the clock or using up a scripted
  // event. With no signal descriptor registered, signalFd is -1 and nothing is found.
  if (readableSignal(signalFd) != 0) return reportSignals();
  if (!waitScript_.empty()) {
    WaitEvent event = waitScript_.front();
    waitScript_.pop_front();
    // A scripted event overrides URB readiness. With err 0 and no signal the wait returns a count
    // of 0 after `elapse`, whatever the timeout was, so a test can play an early return.
    clock_ = later(clock_, event.elapse);
    if (event.signal != 0) {
      if (!sigismember(&waitMask, event.signal)) {
        deliver(event.signal);
        return event.err;
      }
      // The signal must be in the pending set before the next test, which searches that set. If no
      // registered descriptor reads it, the code would never learn of it, and that is a violation.
      pending_.insert(event.signal);
      if (readableSignal(signalFd) != 0) return reportSignals();
      violation(fmt::format("signal {} blocked during the wait", event.signal));
    }
    return event.err;
  }

  const nanoseconds limit = later(clock_, std::chrono::milliseconds(timeoutMs));
  auto ready = earliestCompleted(it->second.watched, true);
  // With the clock at 1000 s and a timeout of 250 ms, a URB due at 1000.1 s moves the clock there
  // and is reported. One due at 1000.3 s isn't, and the wait ends at 1000.25 s with a count of 0.
  if (ready != urbs_.end() && ready->completeAt <= limit) {
    clock_ = std::max(clock_, ready->completeAt);
    events[0] = {};
    events[0].events = EPOLLOUT;
    events[0].data.fd = it->second.watched;
    // The URB isn't taken out of the queue, so further waits keep reporting the node until it is
    // reaped.
    count = 1;
    return 0;
  }
  clock_ = limit;
  return 0;
}

int FakeKernel::signalMask(int how, const sigset_t* set, sigset_t* old) {
  ++signalCalls_;
  if (old != nullptr) *old = mask_;
  if (set != nullptr) {
    for (int signum = 1; signum < NSIG; ++signum) {
      if (!sigismember(set, signum)) {
        // Signals outside the set are unblocked by SIG_SETMASK alone, since SIG_BLOCK and
        // SIG_UNBLOCK leave them as they are.
        if (how == SIG_SETMASK) sigdelset(&mask_, signum);
        continue;
      }
      if (how == SIG_UNBLOCK) {
        sigdelset(&mask_, signum);
      } else {
        sigaddset(&mask_, signum);
      }
    }
  }
  // Pending signals that are now unblocked reach their handlers before the call returns, as with
  // sigprocmask. Handlers must therefore be in their intended state before the mask is lifted.
  deliverPending(mask_);
  return 0;
}

int FakeKernel::signalAction(int signum, const struct sigaction* action, struct sigaction* old) {
  ++signalCalls_;
  // Looking up a signal that has no entry creates a zeroed one, which means SIG_DFL. The old
  // action is copied out before the new one replaces it.
  if (old != nullptr) *old = actions_[signum];
  if (action != nullptr) actions_[signum] = *action;
  return 0;
}

int FakeKernel::signalFd(const sigset_t& set, int flags, int& fd) {
  calls_.push_back("signalfd");
  fd = -1;
  if (flags != (SFD_NONBLOCK | SFD_CLOEXEC)) violation(fmt::format("signalfd flags 0x{:x}", flags));
  int err = 0;
  if (injected(Op::SignalFd, err)) return err;
  fd = allocate();
  Descriptor d{Kind::Signals, ""};
  d.signals = set;
  fds_[fd] = d;
  return 0;
}

int FakeKernel::readableSignal(int fd) const {
  auto it = fds_.find(fd);
  if (it == fds_.end() || it->second.kind != Kind::Signals) return 0;
  for (int signum : pending_) {
    // A signal counts as readable when the descriptor covers it and the mask blocks it. The set is
    // ordered, so the lowest number is found first.
    if (sigismember(&it->second.signals, signum) && sigismember(&mask_, signum)) return signum;
  }
  return 0;
}

int FakeKernel::readSignals(Descriptor& d, std::span<uint8_t> buffer, size_t& count) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Records are written whole or not at all. A 200-byte buffer has room for one 128-byte record,
    // and further signals stay pending for the next read.
    if (count + sizeof(signalfd_siginfo) > buffer.size()) break;
    if (!sigismember(&d.signals, *it) || !sigismember(&mask_, *it)) {
      ++it;
      continue;
    }
    signalfd_siginfo info{};
    info.ssi_signo = static_cast<uint32_t>(*it);
    std::memcpy(buffer.data() + count, &info, sizeof info);
    count += sizeof info;
    // Reading consumes the signal, so it won't reach its handler when the mask is lifted later.
    it = pending_.erase(it);
  }
  return count == 0 ? EAGAIN : 0;
}

void FakeKernel::deliver(int signum) {
  void (*handler)(int) = actions_[signum].sa_handler;
  if (handler == SIG_IGN) return;
  // A stop signal's default action is counted and execution goes on, so a test can check that the
  // process was stopped without really stopping.
  if (handler == SIG_DFL && (signum == SIGTSTP || signum == SIGTTIN || signum == SIGTTOU)) {
    ++stops_;
    return;
  }
  if (handler == SIG_DFL) {
    violation(fmt::format("signal {} reached its default action", signum));
    return;
  }
  // The handler runs inside the current call, so it may change state the interrupted code relies
  // on, as a real one would.
  handler(signum);
}

void FakeKernel::deliverPending(const sigset_t& mask) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (sigismember(&mask, *it)) {
      ++it;
      continue;
    }
    int signum = *it;
    // The signal leaves the set before its handler runs, so a handler that looks at or raises
    // signals doesn't find this one still pending. Its number is copied first because erasing
    // invalidates the iterator.
    it = pending_.erase(it);
    deliver(signum);
  }
}

}  // namespace padlume::usb::fake
