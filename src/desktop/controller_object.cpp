// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/controller_object.h"

#include <array>
#include <new>

#include "desktop/model/translate.h"

// GObject's names for the instance struct.
struct _PadlumeController {  // NOLINT(bugprone-reserved-identifier,readability-identifier-naming)
  GObject parent_instance;
  padlume::desktop::Controller* controller;
};

G_DEFINE_FINAL_TYPE(PadlumeController, padlume_controller, G_TYPE_OBJECT)

namespace {

using padlume::desktop::_;
using padlume::desktop::Controller;
using padlume::desktop::printed;

enum Property : guint { PropUsbPath = 1, PropTitle, PropFacts, PropCount };
// GObject keeps a class\'s property specifications and signal ids for the
// process, as globals.
std::array<GParamSpec*, PropCount>
    properties{};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

std::string titleOf(const Controller& controller) {
  if (!controller.product.empty()) return controller.product;
  return _("Game Controller");
}

// What the list says of a controller besides its name: where it is, its
// serial number, and a warning when the service may not open it.
std::string factsOf(const Controller& controller) {
  // Translators: %s is a USB port such as 1-2 or 3-1.4.
  std::string text = printed(_("Port %s"), controller.usbPath.c_str());
  if (!controller.serial.empty()) {
    text += " · ";
    // Translators: %s is the controller's serial number.
    text += printed(_("Serial number %s"), controller.serial.c_str());
  }
  if (controller.access != "granted" && !controller.access.empty()) {
    text += " · ";
    text += _("The lighting service cannot open this controller");
  }
  return text;
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  const Controller& controller = *PADLUME_CONTROLLER(object)->controller;
  switch (id) {
    case PropUsbPath: g_value_set_string(value, controller.usbPath.c_str()); break;
    case PropTitle: g_value_set_string(value, titleOf(controller).c_str()); break;
    case PropFacts: g_value_set_string(value, factsOf(controller).c_str()); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void finalize(GObject* object) {
  delete PADLUME_CONTROLLER(object)->controller;  // NOLINT(cppcoreguidelines-owning-memory)
  G_OBJECT_CLASS(padlume_controller_parent_class)->finalize(object);
}

}  // namespace

static void padlume_controller_class_init(PadlumeControllerClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  object_class->get_property = getProperty;
  object_class->finalize = finalize;
  auto flags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  properties[PropUsbPath] = g_param_spec_string("usb-path", nullptr, nullptr, "", flags);
  properties[PropTitle] = g_param_spec_string("title", nullptr, nullptr, "", flags);
  properties[PropFacts] = g_param_spec_string("facts", nullptr, nullptr, "", flags);
  g_object_class_install_properties(object_class, PropCount, properties.data());
}

static void padlume_controller_init(PadlumeController* self) {
  self->controller = new Controller();  // NOLINT(cppcoreguidelines-owning-memory)
}

namespace padlume::desktop {

PadlumeController* newControllerObject(const Controller& controller) {
  auto* object = PADLUME_CONTROLLER(g_object_new(PADLUME_TYPE_CONTROLLER, nullptr));
  *object->controller = controller;
  return object;
}

void updateControllerObject(PadlumeController* object, const Controller& controller) {
  Controller before = *object->controller;
  *object->controller = controller;
  if (titleOf(before) != titleOf(controller)) {
    g_object_notify_by_pspec(G_OBJECT(object), properties[PropTitle]);
  }
  if (factsOf(before) != factsOf(controller)) {
    g_object_notify_by_pspec(G_OBJECT(object), properties[PropFacts]);
  }
}

const Controller& controllerOf(PadlumeController* object) { return *object->controller; }

}  // namespace padlume::desktop
