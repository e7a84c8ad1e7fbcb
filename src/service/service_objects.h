// SPDX-License-Identifier: GPL-3.0-or-later
// The bus objects' method and property handlers, which reach into the
// service: its controllers, its queue, its profiles.
#pragma once

#include <string>

#include "service/bus_service.h"

namespace padlume::service {

struct BusService::Handlers {
  // The manager, the object manager and the controllers' objects.
  static int registerObjects(BusService& service);

  static int getProfile(sd_bus_message* call, void* userdata, sd_bus_error* ret);
  static int setProfile(sd_bus_message* call, void* userdata, sd_bus_error* ret);
  static int removeProfile(sd_bus_message* call, void* userdata, sd_bus_error* ret);
  static int apply(sd_bus_message* call, void* userdata, sd_bus_error* ret);
  static int dryRun(sd_bus_message* call, void* userdata, sd_bus_error* ret);
  static int inspect(sd_bus_message* call, void* userdata, sd_bus_error* ret);
  static int property(sd_bus* bus, const char* path, const char* interface, const char* name,
                      sd_bus_message* reply, void* userdata, sd_bus_error* ret);
  static int version(sd_bus* bus, const char* path, const char* interface, const char* name,
                     sd_bus_message* reply, void* userdata, sd_bus_error* ret);
  static int find(sd_bus* bus, const char* path, const char* interface, void* userdata,
                  void** found, sd_bus_error* ret);
  enum class DeviceWork { Apply, DryRun, Inspect };
  static int deviceCall(sd_bus_message* call, void* userdata, DeviceWork work);
  static int changeProfile(sd_bus_message* call, void* userdata, bool remove);
  static int enumerate(sd_bus* bus, const char* prefix, void* userdata, char*** nodes,
                       sd_bus_error* ret);
};

}  // namespace padlume::service
