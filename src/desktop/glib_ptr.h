// SPDX-License-Identifier: GPL-3.0-or-later
// Ownership of GLib's reference-counted and allocated values, so that no
// path forgets a g_object_unref, g_variant_unref or g_free.
#pragma once

#include <memory>

#include <glib-object.h>

namespace padlume::desktop {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct Free {
  void operator()(gpointer memory) const { g_free(memory); }
};

template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using CharsPtr = std::unique_ptr<gchar, Free>;

}  // namespace padlume::desktop
