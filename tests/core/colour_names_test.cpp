// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/colour_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/values.h"

namespace padlume {
namespace {

// The named colours as CSS Color Module Level 4 lists them, written out
// apart from the table so that a slip in either shows.
struct NamedHex {
  // Spelled in lower case as in the table: the test compares the two sets of names exactly, so a
  // capital here would fail although the lookup ignores case.
  std::string_view name;
  // Six digits without "#", read by protocol::ParseRGB when the test runs, so that an entry can be
  // compared with the standard's list by eye.
  std::string_view hex;
};
// Names are unique but colours are not: aqua and cyan are both 00FFFF, fuchsia and magenta both
// FF00FF, and each gray has a grey twin. The order of the rows does not matter, since the test
// collects the names in a set.
constexpr NamedHex kCSSColours[] = {
    {"aliceblue", "F0F8FF"},
    {"antiquewhite", "FAEBD7"},
    {"aqua", "00FFFF"},
    {"aquamarine", "7FFFD4"},
    {"azure", "F0FFFF"},
    {"beige", "F5F5DC"},
    {"bisque", "FFE4C4"},
    {"black", "000000"},
    {"blanchedalmond", "FFEBCD"},
    {"blue", "0000FF"},
    {"blueviolet", "8A2BE2"},
    {"brown", "A52A2A"},
    {"burlywood", "DEB887"},
    {"cadetblue", "5F9EA0"},
    {"chartreuse", "7FFF00"},
    {"chocolate", "D2691E"},
    {"coral", "FF7F50"},
    {"cornflowerblue", "6495ED"},
    {"cornsilk", "FFF8DC"},
    {"crimson", "DC143C"},
    {"cyan", "00FFFF"},
    {"darkblue", "00008B"},
    {"darkcyan", "008B8B"},
    {"darkgoldenrod", "B8860B"},
    {"darkgray", "A9A9A9"},
    {"darkgreen", "006400"},
    {"darkgrey", "A9A9A9"},
    {"darkkhaki", "BDB76B"},
    {"darkmagenta", "8B008B"},
    {"darkolivegreen", "556B2F"},
    {"darkorange", "FF8C00"},
    {"darkorchid", "9932CC"},
    {"darkred", "8B0000"},
    {"darksalmon", "E9967A"},
    {"darkseagreen", "8FBC8F"},
    {"darkslateblue", "483D8B"},
    {"darkslategray", "2F4F4F"},
    {"darkslategrey", "2F4F4F"},
    {"darkturquoise", "00CED1"},
    {"darkviolet", "9400D3"},
    {"deeppink", "FF1493"},
    {"deepskyblue", "00BFFF"},
    {"dimgray", "696969"},
    {"dimgrey", "696969"},
    {"dodgerblue", "1E90FF"},
    {"firebrick", "B22222"},
    {"floralwhite", "FFFAF0"},
    {"forestgreen", "228B22"},
    {"fuchsia", "FF00FF"},
    {"gainsboro", "DCDCDC"},
    {"ghostwhite", "F8F8FF"},
    {"gold", "FFD700"},
    {"goldenrod", "DAA520"},
    {"gray", "808080"},
    {"green", "008000"},
    {"greenyellow", "ADFF2F"},
    {"grey", "808080"},
    {"honeydew", "F0FFF0"},
    {"hotpink", "FF69B4"},
    {"indianred", "CD5C5C"},
    {"indigo", "4B0082"},
    {"ivory", "FFFFF0"},
    {"khaki", "F0E68C"},
    {"lavender", "E6E6FA"},
    {"lavenderblush", "FFF0F5"},
    {"lawngreen", "7CFC00"},
    {"lemonchiffon", "FFFACD"},
    {"lightblue", "ADD8E6"},
    {"lightcoral", "F08080"},
    {"lightcyan", "E0FFFF"},
    {"lightgoldenrodyellow", "FAFAD2"},
    {"lightgray", "D3D3D3"},
    {"lightgreen", "90EE90"},
    {"lightgrey", "D3D3D3"},
    {"lightpink", "FFB6C1"},
    {"lightsalmon", "FFA07A"},
    {"lightseagreen", "20B2AA"},
    {"lightskyblue", "87CEFA"},
    {"lightslategray", "778899"},
    {"lightslategrey", "778899"},
    {"lightsteelblue", "B0C4DE"},
    {"lightyellow", "FFFFE0"},
    {"lime", "00FF00"},
    {"limegreen", "32CD32"},
    {"linen", "FAF0E6"},
    {"magenta", "FF00FF"},
    {"maroon", "800000"},
    {"mediumaquamarine", "66CDAA"},
    {"mediumblue", "0000CD"},
    {"mediumorchid", "BA55D3"},
    {"mediumpurple", "9370DB"},
    {"mediumseagreen", "3CB371"},
    {"mediumslateblue", "7B68EE"},
    {"mediumspringgreen", "00FA9A"},
    {"mediumturquoise", "48D1CC"},
    {"mediumvioletred", "C71585"},
    {"midnightblue", "191970"},
    {"mintcream", "F5FFFA"},
    {"mistyrose", "FFE4E1"},
    {"moccasin", "FFE4B5"},
    {"navajowhite", "FFDEAD"},
    {"navy", "000080"},
    {"oldlace", "FDF5E6"},
    {"olive", "808000"},
    {"olivedrab", "6B8E23"},
    {"orange", "FFA500"},
    {"orangered", "FF4500"},
    {"orchid", "DA70D6"},
    {"palegoldenrod", "EEE8AA"},
    {"palegreen", "98FB98"},
    {"paleturquoise", "AFEEEE"},
    {"palevioletred", "DB7093"},
    {"papayawhip", "FFEFD5"},
    {"peachpuff", "FFDAB9"},
    {"peru", "CD853F"},
    {"pink", "FFC0CB"},
    {"plum", "DDA0DD"},
    {"powderblue", "B0E0E6"},
    {"purple", "800080"},
    {"rebeccapurple", "663399"},
    {"red", "FF0000"},
    {"rosybrown", "BC8F8F"},
    {"royalblue", "4169E1"},
    {"saddlebrown", "8B4513"},
    {"salmon", "FA8072"},
    {"sandybrown", "F4A460"},
    {"seagreen", "2E8B57"},
    {"seashell", "FFF5EE"},
    {"sienna", "A0522D"},
    {"silver", "C0C0C0"},
    {"skyblue", "87CEEB"},
    {"slateblue", "6A5ACD"},
    {"slategray", "708090"},
    {"slategrey", "708090"},
    {"snow", "FFFAFA"},
    {"springgreen", "00FF7F"},
    {"steelblue", "4682B4"},
    {"tan", "D2B48C"},
    {"teal", "008080"},
    {"thistle", "D8BFD8"},
    {"tomato", "FF6347"},
    {"turquoise", "40E0D0"},
    {"violet", "EE82EE"},
    {"wheat", "F5DEB3"},
    {"white", "FFFFFF"},
    {"whitesmoke", "F5F5F5"},
    {"yellow", "FFFF00"},
    {"yellowgreen", "9ACD32"},
};

// The check runs both ways. The loop finds each listed name with its colour but would miss an
// extra row in the table; comparing the sets finds the extra row but would miss a wrong colour.
TEST(ColourNamesTest, EveryNameIsItsHexColourAndTheTableHoldsNoOther) {
  // Views suffice as keys because the names are string literals, which outlive the set.
  std::set<std::string_view> listed;
  for (const NamedHex& c : kCSSColours) {
    SCOPED_TRACE(c.name);
    listed.insert(c.name);
    auto hex = protocol::ParseRGB(c.hex);
    // Fatal because *hex is read below; a malformed entry ends the whole test, not just its turn
    // of the loop.
    ASSERT_TRUE(hex);
    // A name the table lacks gives an empty result, which equals no colour, so a missing row fails
    // here without being dereferenced.
    EXPECT_EQ(findColourName(c.name), *hex);
    // The same name goes through parseColour as well, so the parser must accept what the lookup
    // finds and give the same colour.
    auto parsed = parseColour(c.name);
    ASSERT_TRUE(parsed) << parsed.error().Message();
    EXPECT_EQ(*parsed, *hex);
  }
  std::set<std::string_view> table;
  for (const ColourName& entry : colourNames()) table.insert(entry.name);
  EXPECT_EQ(table, listed);
  // A set drops duplicates, so the comparison above would pass with "red" twice in the table; only
  // the row count, then one larger than the set, shows it.
  EXPECT_EQ(table.size(), colourNames().size()) << "a name twice in the table";
  // Checked on the table itself, since a set sorts its names and would hide a row out of place.
  // The order is by character: darkgray, darkgreen, darkgrey. Equal neighbours count as sorted, so
  // this does not replace the check for duplicates.
  EXPECT_TRUE(
      std::is_sorted(colourNames().begin(), colourNames().end(),
                     [](const ColourName& a, const ColourName& b) { return a.name < b.name; }));
}

TEST(ColourNamesTest, NamesMatchInAnyASCIILetterCaseOnly) {
  const protocol::RGB purple{0x66, 0x33, 0x99};
  // An empty want means that no name matches. White space around a word is ignored, but a space
  // inside it, a trailing digit or a leading "#" makes it a different word.
  struct Case {
    std::string word;
    std::optional<protocol::RGB> want;
  } cases[] = {
      {"rebeccapurple", purple},
      {"RebeccaPurple", purple},
      {"REBECCAPURPLE", purple},
      {"rEbEcCaPuRpLe", purple},
      {" rebeccapurple\t", purple},
      {"Grey", protocol::RGB{0x80, 0x80, 0x80}},
      {"GRAY", protocol::RGB{0x80, 0x80, 0x80}},
      {"rebecca purple", std::nullopt},
      {"rebeccapurple1", std::nullopt},
      {"#rebeccapurple", std::nullopt},
      {"", std::nullopt},
      {"transparent", std::nullopt},
      // U+212A KELVIN SIGN lower-cases to "k" in Unicode, but not in ASCII.
      {"\u212Ahaki", std::nullopt},
      {"khaki", protocol::RGB{0xF0, 0xE6, 0x8C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(findColourName(c.word), c.want);
  }
}

// One edit is a letter added, left out or replaced, or two neighbours swapped. "gren" reaches
// "green" by adding an "e" and "grey" by replacing the "n". "der" would need its outer letters
// exchanged, which is two replacements, and "rdee" a swap and a removal. "r" is out of reach
// because the shortest names have three letters.
TEST(ColourNamesTest, SuggestsTheNamesOneEditAway) {
  using Names = std::vector<std::string_view>;
  struct Case {
    std::string word;
    // The full list in the table's order: vectors compare element by element, so a missing, extra
    // or misplaced suggestion fails. Empty means nothing is suggested.
    Names want;
  } cases[] = {
      {"rde", {"red"}},             // neighbours swapped
      {"bleu", {"blue"}},           // neighbours swapped
      {"erd", {"red"}},             // neighbours swapped at the start
      {"re", {"red"}},              // a letter left out
      {"ed", {"red"}},              // the first letter left out
      {"redd", {"red"}},            // a letter too many
      {"rad", {"red"}},             // a letter replaced
      {"RDE", {"red"}},             // in any letter case
      {" Bleu ", {"blue"}},         // surrounding white space ignored
      {"gren", {"green", "grey"}},  // every name one edit away, in order
      {"line", {"lime", "linen"}},
      {"dark red", {"darkred"}},  // a space too many
      {"rebeccapurpel", {"rebeccapurple"}},
      {"der", {}},   // letters further apart swapped
      {"rdee", {}},  // two edits
      {"r", {}},
      {"", {}},
      {"FF00F", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Case and outer white space must go before edits are counted: the two spaces of " Bleu "
    // alone would otherwise use up more than the one edit allowed.
    EXPECT_EQ(colourNamesNear(c.word), c.want);
  }
}

}  // namespace
}  // namespace padlume
