// SPDX-License-Identifier: GPL-3.0-or-later
// The order of physical paths must be a total order on any names, or the
// sort of discovered controllers is undefined.
#include <algorithm>

#include "fuzz_input.h"
#include "usb/discover.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

int compare(std::string_view a, std::string_view b) {
  return sign(padlume::usb::comparePhysicalPath(a, b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace padlume::fuzz;
  // Three names separated by zero bytes; a name may be empty.
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> names;
  while (names.size() < 3) {
    size_t end = std::min(rest.find('\0'), rest.size());
    names.push_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  for (auto a : names) {
    check(compare(a, a) == 0, "{} does not equal itself", show(a));
    for (auto b : names) {
      const int ab = compare(a, b);
      check(ab == -compare(b, a), "order of {} and {} is not antisymmetric", show(a), show(b));
      check((ab == 0) == (a == b), "{} and {} compare equal but differ", show(a), show(b));
      for (auto c : names) {
        if (ab <= 0 && compare(b, c) <= 0) {
          check(compare(a, c) <= 0, "{} <= {} <= {} but not {} <= {}", show(a), show(b), show(c),
                show(a), show(c));
        }
      }
    }
  }
  // The sort the discovery uses must agree with the pairwise order.
  std::vector<std::string_view> sorted = names;
  std::sort(sorted.begin(), sorted.end(),
            [](std::string_view a, std::string_view b) { return compare(a, b) < 0; });
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    check(compare(sorted[i], sorted[i + 1]) <= 0, "sorted names out of order");
  }
  return 0;
}
