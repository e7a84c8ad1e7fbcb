// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/service_thread.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <systemd/sd-bus.h>

#include "core/bus_names.h"

namespace padlume::testing_support {

namespace {

using Action = void (*)(sd_event* event, BusService& service);

// Runs `action` on the loop's thread each time `fd` is written.
int whenWritten(sd_event* event, int fd, BusService* service, Action action,
                std::vector<sd_event_source*>& sources) {
  struct Bound {
    BusService* service;
    Action action;
  };
  auto* bound = new Bound{service, action};  // NOLINT(cppcoreguidelines-owning-memory)
  sd_event_source* source = nullptr;
  int r = sd_event_add_io(
      event, &source, fd, EPOLLIN,
      [](sd_event_source* s, int readable, uint32_t /*events*/, void* data) {
        uint64_t count = 0;
        (void)!::read(readable, &count, sizeof count);
        auto* b = static_cast<Bound*>(data);
        b->action(sd_event_source_get_event(s), *b->service);
        return 0;
      },
      bound);
  if (r < 0) {
    delete bound;  // NOLINT(cppcoreguidelines-owning-memory)
    return r;
  }
  sources.push_back(source);
  return sd_event_source_set_destroy_callback(
      source, [](void* data) { delete static_cast<Bound*>(data); });  // NOLINT
}

}  // namespace

void ServiceThread::signal(int fd) {
  uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

bool ServiceThread::start(const std::string& address, Authorizer& authorizer, ServiceSetup setup) {
  if (sd_event_new(&event_) < 0) return false;
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return false;
  bool ok = sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
            sd_bus_start(bus) >= 0 && sd_bus_attach_event(bus, event_, 0) >= 0;
  if (ok) {
    service_ = std::make_unique<BusService>(event_, bus, authorizer, std::move(setup));
    ok = service_->start() && sd_bus_request_name(bus, bus::kBusName, 0) >= 0;
  }
  sd_bus_unref(bus);
  end_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  poke_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  halt_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ok = ok && end_ >= 0 && poke_ >= 0 && halt_ >= 0 &&
       whenWritten(
           event_, end_, service_.get(),
           [](sd_event* e, BusService& /*s*/) { (void)sd_event_exit(e, 0); }, sources_) >= 0 &&
       whenWritten(
           event_, poke_, service_.get(),
           [](sd_event* /*e*/, BusService& s) { s.refreshControllers(); }, sources_) >= 0 &&
       whenWritten(
           event_, halt_, service_.get(), [](sd_event* /*e*/, BusService& s) { s.stop(); },
           sources_) >= 0;
  if (!ok) return false;
  loop_ = std::thread([this] { (void)sd_event_loop(event_); });
  return true;
}

void ServiceThread::end() {
  if (loop_.joinable()) {
    signal(end_);
    loop_.join();
  }
  for (sd_event_source* source : sources_) sd_event_source_unref(source);
  sources_.clear();
  service_.reset();
  event_ = sd_event_unref(event_);
  for (int* fd : {&end_, &poke_, &halt_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace padlume::testing_support
