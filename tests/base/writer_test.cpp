// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/writer.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace padlume {
namespace {

void onAlarm(int) {}

// A slow reader and a stream of timer signals (installed without SA_RESTART)
// make the writes partial and interrupted; every byte must still arrive once.
TEST(FdWriterTest, WritesEveryByteThroughPartialAndInterruptedWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct sigaction action {};
  action.sa_handler = onAlarm;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval timer{{0, 200}, {0, 200}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

  std::string data(4 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  std::thread reader([&] {
    char buffer[1000];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
    }
  });
  FdWriter writer(fds[1]);
  WriteResult result = writer.Write(data);
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  sigaction(SIGALRM, &previous, nullptr);

  EXPECT_FALSE(result.err);
  EXPECT_EQ(result.count, data.size());
  EXPECT_TRUE(received == data);
}

// Whether a thread of this process is blocked in poll() right now.
bool waitsInPoll(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  file >> number;
  return number == SYS_poll || number == SYS_ppoll;
}

// A parent may leave O_NONBLOCK on a pipe it shares: a momentarily full pipe
// is waited out, not a failure.
TEST(FdWriterTest, WaitsOutAFullNonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string chunk(4096, 'x');
  size_t filled = 0;
  for (ssize_t n; (n = write(fds[1], chunk.data(), chunk.size())) > 0;)
    filled += static_cast<size_t>(n);
  ASSERT_EQ(errno, EAGAIN);

  std::atomic<pid_t> writerTid{0};
  std::atomic<bool> finished{false};
  WriteResult result;
  std::thread writer([&] {
    writerTid = gettid();
    result = FdWriter(fds[1]).Write("tail");
    finished = true;
  });
  // The pipe is drained only once the writer waits for it; a writer that
  // gives up on the full pipe finishes first.
  while (!finished && (writerTid == 0 || !waitsInPoll(writerTid))) std::this_thread::yield();
  std::string received;
  if (!finished) {
    char buffer[4096];
    while (received.size() < filled + 4) {
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
  }
  writer.join();
  close(fds[0]);
  close(fds[1]);
  ASSERT_FALSE(result.err) << result.err->Message();
  EXPECT_EQ(result.count, 4u);
  EXPECT_EQ(received.substr(filled), "tail");
}

TEST(FdWriterTest, ReportsTheSystemErrorOfAFailedWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  FdWriter writer(fds[1]);
  WriteResult result = writer.Write("x");
  std::signal(SIGPIPE, previous);
  close(fds[1]);
  ASSERT_TRUE(result.err);
  EXPECT_EQ(result.err->Message(), "broken pipe");
  EXPECT_EQ(result.count, 0u);
  FdWriter closed(fds[1]);
  EXPECT_EQ(closed.Write("x").err->Message(), "bad file descriptor");
}

}  // namespace
}  // namespace padlume
