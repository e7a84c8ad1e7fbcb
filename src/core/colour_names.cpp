// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/colour_names.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/text.h"

namespace padlume {

namespace {

using protocol::RGB;

// A colour as CSS writes it, 0xRRGGBB.
constexpr RGB rgb(uint32_t hex) {
  // Each cast keeps only the low eight bits, so no masking is needed: 0xFF8C00 shifted by 16 is
  // 0xFF, shifted by 8 is 0xFF8C and cut to 0x8C, and unshifted is cut to 0x00.
  return {static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
          static_cast<uint8_t>(hex)};
}

// The order of the rows is the order in which colourNames and colourNamesNear give names out, so a
// new row goes in its alphabetical place. Names must be in lower case: the searches below lower
// the caller's word but not the row's name, and a row with a capital letter would never match.
constexpr ColourName kColourNames[] = {
    {"aliceblue", rgb(0xF0F8FF)},
    {"antiquewhite", rgb(0xFAEBD7)},
    {"aqua", rgb(0x00FFFF)},
    {"aquamarine", rgb(0x7FFFD4)},
    {"azure", rgb(0xF0FFFF)},
    {"beige", rgb(0xF5F5DC)},
    {"bisque", rgb(0xFFE4C4)},
    {"black", rgb(0x000000)},
    {"blanchedalmond", rgb(0xFFEBCD)},
    {"blue", rgb(0x0000FF)},
    {"blueviolet", rgb(0x8A2BE2)},
    {"brown", rgb(0xA52A2A)},
    {"burlywood", rgb(0xDEB887)},
    {"cadetblue", rgb(0x5F9EA0)},
    {"chartreuse", rgb(0x7FFF00)},
    {"chocolate", rgb(0xD2691E)},
    {"coral", rgb(0xFF7F50)},
    {"cornflowerblue", rgb(0x6495ED)},
    {"cornsilk", rgb(0xFFF8DC)},
    {"crimson", rgb(0xDC143C)},
    {"cyan", rgb(0x00FFFF)},
    {"darkblue", rgb(0x00008B)},
    {"darkcyan", rgb(0x008B8B)},
    {"darkgoldenrod", rgb(0xB8860B)},
    {"darkgray", rgb(0xA9A9A9)},
    {"darkgreen", rgb(0x006400)},
    {"darkgrey", rgb(0xA9A9A9)},
    {"darkkhaki", rgb(0xBDB76B)},
    {"darkmagenta", rgb(0x8B008B)},
    {"darkolivegreen", rgb(0x556B2F)},
    {"darkorange", rgb(0xFF8C00)},
    {"darkorchid", rgb(0x9932CC)},
    {"darkred", rgb(0x8B0000)},
    {"darksalmon", rgb(0xE9967A)},
    {"darkseagreen", rgb(0x8FBC8F)},
    {"darkslateblue", rgb(0x483D8B)},
    {"darkslategray", rgb(0x2F4F4F)},
    {"darkslategrey", rgb(0x2F4F4F)},
    {"darkturquoise", rgb(0x00CED1)},
    {"darkviolet", rgb(0x9400D3)},
    {"deeppink", rgb(0xFF1493)},
    {"deepskyblue", rgb(0x00BFFF)},
    {"dimgray", rgb(0x696969)},
    {"dimgrey", rgb(0x696969)},
    {"dodgerblue", rgb(0x1E90FF)},
    {"firebrick", rgb(0xB22222)},
    {"floralwhite", rgb(0xFFFAF0)},
    {"forestgreen", rgb(0x228B22)},
    {"fuchsia", rgb(0xFF00FF)},
    {"gainsboro", rgb(0xDCDCDC)},
    {"ghostwhite", rgb(0xF8F8FF)},
    {"gold", rgb(0xFFD700)},
    {"goldenrod", rgb(0xDAA520)},
    {"gray", rgb(0x808080)},
    {"green", rgb(0x008000)},
    {"greenyellow", rgb(0xADFF2F)},
    {"grey", rgb(0x808080)},
    {"honeydew", rgb(0xF0FFF0)},
    {"hotpink", rgb(0xFF69B4)},
    {"indianred", rgb(0xCD5C5C)},
    {"indigo", rgb(0x4B0082)},
    {"ivory", rgb(0xFFFFF0)},
    {"khaki", rgb(0xF0E68C)},
    {"lavender", rgb(0xE6E6FA)},
    {"lavenderblush", rgb(0xFFF0F5)},
    {"lawngreen", rgb(0x7CFC00)},
    {"lemonchiffon", rgb(0xFFFACD)},
    {"lightblue", rgb(0xADD8E6)},
    {"lightcoral", rgb(0xF08080)},
    {"lightcyan", rgb(0xE0FFFF)},
    {"lightgoldenrodyellow", rgb(0xFAFAD2)},
    {"lightgray", rgb(0xD3D3D3)},
    {"lightgreen", rgb(0x90EE90)},
    {"lightgrey", rgb(0xD3D3D3)},
    {"lightpink", rgb(0xFFB6C1)},
    {"lightsalmon", rgb(0xFFA07A)},
    {"lightseagreen", rgb(0x20B2AA)},
    {"lightskyblue", rgb(0x87CEFA)},
    {"lightslategray", rgb(0x778899)},
    {"lightslategrey", rgb(0x778899)},
    {"lightsteelblue", rgb(0xB0C4DE)},
    {"lightyellow", rgb(0xFFFFE0)},
    {"lime", rgb(0x00FF00)},
    {"limegreen", rgb(0x32CD32)},
    {"linen", rgb(0xFAF0E6)},
    {"magenta", rgb(0xFF00FF)},
    {"maroon", rgb(0x800000)},
    {"mediumaquamarine", rgb(0x66CDAA)},
    {"mediumblue", rgb(0x0000CD)},
    {"mediumorchid", rgb(0xBA55D3)},
    {"mediumpurple", rgb(0x9370DB)},
    {"mediumseagreen", rgb(0x3CB371)},
    {"mediumslateblue", rgb(0x7B68EE)},
    {"mediumspringgreen", rgb(0x00FA9A)},
    {"mediumturquoise", rgb(0x48D1CC)},
    {"mediumvioletred", rgb(0xC71585)},
    {"midnightblue", rgb(0x191970)},
    {"mintcream", rgb(0xF5FFFA)},
    {"mistyrose", rgb(0xFFE4E1)},
    {"moccasin", rgb(0xFFE4B5)},
    {"navajowhite", rgb(0xFFDEAD)},
    {"navy", rgb(0x000080)},
    {"oldlace", rgb(0xFDF5E6)},
    {"olive", rgb(0x808000)},
    {"olivedrab", rgb(0x6B8E23)},
    {"orange", rgb(0xFFA500)},
    {"orangered", rgb(0xFF4500)},
    {"orchid", rgb(0xDA70D6)},
    {"palegoldenrod", rgb(0xEEE8AA)},
    {"palegreen", rgb(0x98FB98)},
    {"paleturquoise", rgb(0xAFEEEE)},
    {"palevioletred", rgb(0xDB7093)},
    {"papayawhip", rgb(0xFFEFD5)},
    {"peachpuff", rgb(0xFFDAB9)},
    {"peru", rgb(0xCD853F)},
    {"pink", rgb(0xFFC0CB)},
    {"plum", rgb(0xDDA0DD)},
    {"powderblue", rgb(0xB0E0E6)},
    {"purple", rgb(0x800080)},
    {"rebeccapurple", rgb(0x663399)},
    {"red", rgb(0xFF0000)},
    {"rosybrown", rgb(0xBC8F8F)},
    {"royalblue", rgb(0x4169E1)},
    {"saddlebrown", rgb(0x8B4513)},
    {"salmon", rgb(0xFA8072)},
    {"sandybrown", rgb(0xF4A460)},
    {"seagreen", rgb(0x2E8B57)},
    {"seashell", rgb(0xFFF5EE)},
    {"sienna", rgb(0xA0522D)},
    {"silver", rgb(0xC0C0C0)},
    {"skyblue", rgb(0x87CEEB)},
    {"slateblue", rgb(0x6A5ACD)},
    {"slategray", rgb(0x708090)},
    {"slategrey", rgb(0x708090)},
    {"snow", rgb(0xFFFAFA)},
    {"springgreen", rgb(0x00FF7F)},
    {"steelblue", rgb(0x4682B4)},
    {"tan", rgb(0xD2B48C)},
    {"teal", rgb(0x008080)},
    {"thistle", rgb(0xD8BFD8)},
    {"tomato", rgb(0xFF6347)},
    {"turquoise", rgb(0x40E0D0)},
    {"violet", rgb(0xEE82EE)},
    {"wheat", rgb(0xF5DEB3)},
    {"white", rgb(0xFFFFFF)},
    {"whitesmoke", rgb(0xF5F5F5)},
    {"yellow", rgb(0xFFFF00)},
    {"yellowgreen", rgb(0x9ACD32)},
};

// CSS matches names in ASCII case only: a Unicode lower-casing would let
// the Kelvin sign spell khaki.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Only the word is lowered, so the two arguments cannot be exchanged: the name has to be in lower
// case already. Bytes outside A to Z are compared as they are.
bool sameIgnoringASCIICase(std::string_view word, std::string_view name) {
  // The loop indexes the name by the word's positions, so equal lengths also keep it from reading
  // past a shorter name.
  if (word.size() != name.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (asciiLower(word[i]) != name[i]) return false;
  }
  return true;
}

// Whether two different words are one edit apart: a letter inserted, left
// out or replaced, or two neighbours swapped.
bool oneEditApart(std::string_view a, std::string_view b) {
  // From here a is the shorter word or as long as b, so the subtraction below cannot wrap, and a
  // left-out letter and an inserted one become the same case. The views are copies, so the
  // caller's stay as they were.
  if (a.size() > b.size()) std::swap(a, b);
  // One edit changes the length by one at most.
  if (b.size() - a.size() > 1) return false;
  // After the loop i is the length of the common beginning, and a single edit can only stand
  // there.
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  // The longer word has one letter more at i, and the rest must agree: "gren" and "green" part at
  // 3, and "n" equals "n". When a is the whole beginning of b, as with "re" and "red", both rests
  // are empty and equal.
  if (a.size() < b.size()) return a.substr(i) == b.substr(i + 1);
  // Equal words are no edit apart. Leaving here also keeps i + 1 within the length, as substr
  // throws when it starts past the end.
  if (i == a.size()) return false;
  // Skipping one letter in both leaves the same rest: "rad" and "red" part at 1 and both end in
  // "d".
  const bool replaced = a.substr(i + 1) == b.substr(i + 1);
  // The two letters at i stand crosswise: "rde" and "red" part at 1, where "de" faces "ed". The
  // length test comes first because it guards the reads at i + 1 and keeps i + 2 from passing the
  // end in substr.
  const bool swapped = i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
                       a.substr(i + 2) == b.substr(i + 2);
  return replaced || swapped;
}

}  // namespace

// The span refers to the constant table, so it stays valid as long as the program runs.
std::span<const ColourName> colourNames() { return kColourNames; }

// The table is searched row by row and the first match is taken. Space around the word does not
// count, and an empty word finds nothing because no row has an empty name.
std::optional<RGB> findColourName(std::string_view word) {
  const std::string_view trimmed = trimSpace(word);
  for (const ColourName& entry : kColourNames) {
    if (sameIgnoringASCIICase(trimmed, entry.name)) return entry.colour;
  }
  return std::nullopt;
}

// For "gren" this gives "green" and "grey", in the table's order. A word that is itself a name
// does not give itself but may give a neighbour, as "gray" gives "grey". The views returned point
// at the table's names and not at the local copy of the word, so they outlive the call.
std::vector<std::string_view> colourNamesNear(std::string_view word) {
  std::string lower;
  // oneEditApart compares letters exactly, so a capital left in the word would count as an edit of
  // its own.
  for (char c : trimSpace(word)) lower += asciiLower(c);
  std::vector<std::string_view> near;
  for (const ColourName& entry : kColourNames) {
    if (oneEditApart(lower, entry.name)) near.push_back(entry.name);
  }
  return near;
}

}  // namespace padlume
