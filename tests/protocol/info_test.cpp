// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/info.h"

#include <functional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace padlume::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// The other fields of the response keep their defaults, so a case sets just the status and the
// arguments that a parser is to judge.
Response reply(Bytes args, uint8_t status = kStatusSuccess) {
  Response response;
  response.Status = status;
  // Read before the move below, which may leave args empty. The cast keeps the low eight bits, so
  // a reply of 256 bytes or more would announce the wrong size.
  response.DataSize = static_cast<uint8_t>(args.size());
  response.Args = std::move(args);
  return response;
}

// UTF-16LE of an ASCII text.
Bytes utf16(std::string_view ascii) {
  // Each character becomes two bytes, the low one first, so 20 characters give 40 bytes. A byte
  // above 0x7F would not be converted from UTF-8.
  Bytes out;
  for (char c : ascii) out.insert(out.end(), {static_cast<uint8_t>(c), 0x00});
  return out;
}

// A device-name reply: four ignored bytes, the announced length, the chunk.
Response nameReply(uint8_t announced, const Bytes& chunk) {
  // The announced length goes at index 4 and the chunk starts at index 5. The two are independent,
  // so a case can announce more or less than it carries.
  Bytes args = {0x00, 0x00, 0x00, 0x00, announced};
  args.insert(args.end(), chunk.begin(), chunk.end());
  return reply(std::move(args));
}

// Works on its own copy. A size below the current one would cut the bytes instead of padding them.
Bytes padded(Bytes bytes, size_t size) {
  bytes.resize(size, 0x00);
  return bytes;
}

// The expected checksums are the XOR of size, class, command ID and arguments: chunk 0 gives 0x2D
// ^ 0x00 ^ 0xB4 = 0x99, and chunk 1's offset byte 0x28 turns that into 0xB1. The sequence number
// is not part of it.
TEST(InfoQueryTest, EncodesTheFiveInspectionQueries) {
  struct Case {
    const char* name;
    Request request;
    uint8_t commandClass;
    uint8_t commandID;
    uint8_t dataSize;
    uint8_t checksum;
  } cases[] = {
      {"firmware", GetFirmwareVersion(), 0x00, 0x87, 4, 0x83},
      {"serial", GetSerial(), 0x00, 0x82, 22, 0x94},
      {"name chunk 0", GetDeviceNameChunk(0), 0x00, 0xB4, 45, 0x99},
      {"name chunk 1", GetDeviceNameChunk(kNameChunk1Offset), 0x00, 0xB4, 45, 0xB1},
      {"active profile", GetActiveProfile(), 0x05, 0x84, 1, 0x80},
  };
  uint8_t seq = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The increment takes effect before the checks, hence seq - 1 below. Each query gets a number
    // of its own, so a constant in that byte would fail.
    auto frame = EncodeRequest(seq++, c.request);
    ASSERT_TRUE(frame) << frame.error().Message();
    EXPECT_EQ((*frame)[2], seq - 1);
    EXPECT_EQ((*frame)[9], c.dataSize);
    EXPECT_EQ((*frame)[10], c.commandClass);
    EXPECT_EQ((*frame)[11], c.commandID);
    EXPECT_EQ((*frame)[62], c.checksum);
  }
}

// 0x1234 has two different nonzero bytes, so swapping them cannot pass unnoticed, as it would with
// offset 0.
TEST(InfoQueryTest, NameChunkOffsetIsLittleEndian) {
  struct Case {
    uint16_t offset;
    uint8_t low;
    uint8_t high;
  } cases[] = {{0, 0x00, 0x00}, {40, 0x28, 0x00}, {0x1234, 0x34, 0x12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // The whole argument block is compared, so every byte besides the two of the offset must be
    // zero.
    Bytes want(45, 0x00);
    want[2] = c.low;
    want[3] = c.high;
    EXPECT_EQ(GetDeviceNameChunk(c.offset).Args, want);
  }
}

TEST(InfoParseTest, EveryParserJudgesTheStatusFirst) {
  using Parser = std::function<std::string(const Response&)>;
  // Brings the parsers' different result types down to one string. A success becomes "no error",
  // so a parser that wrongly accepts a status fails the comparison instead of having a missing
  // error read.
  auto message = [](const auto& result) {
    return result ? std::string("no error") : result.error().Message();
  };
  struct Case {
    const char* name;
    Parser parse;
    const char* prefix;
  } parsers[] = {
      {"firmware", [&](const Response& r) { return message(ParseFirmwareVersion(r)); },
       "firmware query"},
      {"serial", [&](const Response& r) { return message(ParseSerial(r)); }, "serial query"},
      {"name chunk", [&](const Response& r) { return message(ParseDeviceNameChunk(r)); },
       "device name query"},
      {"active profile", [&](const Response& r) { return message(ParseActiveProfile(r)); },
       "active profile query"},
  };
  struct Status {
    uint8_t code;
    const char* name;
  } statuses[] = {{0x00, "new"}, {0x01, "busy"}, {0x05, "not_supported"}, {0x07, "unknown(0x07)"}};
  for (const Case& p : parsers) {
    for (const Status& s : statuses) {
      SCOPED_TRACE(std::string(p.name) + " " + s.name);
      // No argument bytes, so a parser that looked at them first would say so.
      EXPECT_EQ(p.parse(reply({}, s.code)),
                std::string(p.prefix) + " failed with status " + s.name);
    }
  }
}

TEST(InfoParseTest, FirmwareVersion) {
  EXPECT_EQ(ParseFirmwareVersion(reply({0x01, 0x02, 0x03, 0x04})).value(), "1.2.3.4");
  EXPECT_EQ(ParseFirmwareVersion(reply({0x0A, 0x00, 0xFF, 0x07, 0x09})).value(), "10.0.255.7");
  auto shortReply = ParseFirmwareVersion(reply({0x01, 0x02, 0x03}));
  ASSERT_FALSE(shortReply);
  EXPECT_EQ(shortReply.error().Message(), "firmware reply too short: 3 bytes");
  EXPECT_EQ(ParseFirmwareVersion(reply({})).error().Message(), "firmware reply too short: 0 bytes");
}

TEST(InfoParseTest, SerialDropsOnlyTrailingZeros) {
  struct Case {
    const char* name;
    Bytes args;
    // A std::string and not a C string, because "A\0B" must keep its inner zero; its length of 3
    // is given explicitly for the same reason.
    std::string serial;
  } cases[] = {
      {"padded", padded({0x41, 0x42, 0x43}, 22), "ABC"},
      {"inner zero", {0x41, 0x00, 0x42, 0x00, 0x00}, std::string("A\0B", 3)},
      {"all zero", Bytes(22, 0x00), ""},
      {"empty", {}, ""},
      {"unpadded, raw bytes kept", {0x58, 0x1B, 0xFF}, "X\x1b\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto serial = ParseSerial(reply(c.args));
    ASSERT_TRUE(serial) << serial.error().Message();
    EXPECT_EQ(*serial, c.serial);
  }
}

// An empty chunk is an error, so six bytes is the shortest reply accepted.
TEST(InfoParseTest, NameChunkNeedsOneByteAfterTheLength) {
  auto five = ParseDeviceNameChunk(reply({0x00, 0x00, 0x00, 0x00, 0x32}));
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().Message(), "device name reply too short: 5 bytes");

  // Kept in a variable because the parsed chunk points into its Args; a temporary would be gone
  // before the checks. It announces 50 bytes and carries one, which the parser accepts.
  Response six = reply({0x09, 0x09, 0x09, 0x09, 0x32, 0x52});
  auto chunk = ParseDeviceNameChunk(six);
  ASSERT_TRUE(chunk) << chunk.error().Message();
  EXPECT_EQ(chunk->announcedLength, 0x32);
  ASSERT_EQ(chunk->bytes.size(), 1u);
  EXPECT_EQ(chunk->bytes.data(), six.Args.data() + 5);  // a view, not a copy
}

// An unpaired surrogate costs one U+FFFD, and the unit after it is still decoded on its own: D83C
// 0041 gives U+FFFD and "A". The pair D83C DFAE gives 0x10000 + (0x3C << 10) + 0x3AE = U+1F3AE.
TEST(DecodeUTF16LETest, DecodesUpToTheFirstZeroUnit) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string text;
  } cases[] = {
      {"plain", {0x52, 0x00, 0x61, 0x00}, "Ra"},
      {"stops at zero unit", {0x52, 0x00, 0x61, 0x00, 0x00, 0x00, 0x7A, 0x00}, "Ra"},
      {"odd byte dropped", {0x52, 0x00, 0x61}, "R"},
      {"trimmed", {0x20, 0x00, 0x41, 0x00, 0x20, 0x00}, "A"},
      {"Unicode space trimmed, inner kept",
       {0x00, 0x30, 0x41, 0x00, 0x20, 0x00, 0x42, 0x00, 0xA0, 0x00},
       "A B"},
      {"non-ASCII BMP", {0xE9, 0x00, 0xAC, 0x20}, "\u00e9\u20ac"},
      {"surrogate pair", {0x3C, 0xD8, 0xAE, 0xDF}, "\U0001F3AE"},
      {"lone high surrogate", {0x3C, 0xD8, 0x41, 0x00}, "\uFFFDA"},
      {"lone low surrogate", {0xAE, 0xDF, 0x41, 0x00}, "\uFFFDA"},
      {"two highs then a low", {0x3C, 0xD8, 0x3C, 0xD8, 0xAE, 0xDF}, "\uFFFD\U0001F3AE"},
      {"high at the zero unit", {0x41, 0x00, 0x3C, 0xD8, 0x00, 0x00, 0xAE, 0xDF}, "A\uFFFD"},
      {"high before the odd byte", {0x3C, 0xD8, 0xAE}, "\uFFFD"},
      {"empty", {}, ""},
      {"only zero", {0x00, 0x00, 0x41, 0x00}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeUTF16LE(c.bytes), c.text);
  }
}

// The announced length counts bytes, not characters: the full name has 25 characters, so 50 bytes.
// A cut at 14 leaves seven characters, and one at 9 leaves four and a half, of which the half is
// dropped. With 255 the zero padding ends the name.
TEST(AssembleDeviceNameTest, JoinsCutsAndDecodes) {
  const Bytes head = utf16("Razer Wolverine V2 C");  // 40 bytes, name offsets 0 to 39
  const Bytes tail = padded(utf16("hroma"), 40);     // from name offset 40
  Bytes overlap = head;                              // 45 bytes: offsets 0 to 44
  Bytes tailStart = utf16("hroma");
  // Five bytes end in the middle of the "o", so appending chunk 1 after all 45 would put its text
  // one byte out of step.
  overlap.insert(overlap.end(), tailStart.begin(), tailStart.begin() + 5);

  struct Case {
    const char* name;
    Response chunk0;
    Response chunk1;
    std::string deviceName;
  } cases[] = {
      {"two chunks", nameReply(50, head), nameReply(0, tail), "Razer Wolverine V2 Chroma"},
      {"chunk 1 length ignored", nameReply(50, head), nameReply(255, tail),
       "Razer Wolverine V2 Chroma"},
      {"announced 0", nameReply(0, head), nameReply(0, tail), ""},
      {"announced 255", nameReply(255, head), nameReply(0, tail), "Razer Wolverine V2 Chroma"},
      {"cut inside the name", nameReply(14, head), nameReply(0, tail), "Razer W"},
      {"cut at an odd byte", nameReply(9, head), nameReply(0, tail), "Raze"},
      // Chunk 0 carries more than the 40 bytes before chunk 1's offset; its
      // extra bytes repeat chunk 1's and must not shift the text.
      {"overlapping chunk 0", nameReply(50, overlap), nameReply(0, tail),
       "Razer Wolverine V2 Chroma"},
      {"short chunk 0 joined as written", nameReply(255, utf16("Razer")),
       nameReply(0, padded(utf16(" Pad"), 40)), "Razer Pad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto name = AssembleDeviceName(c.chunk0, c.chunk1);
    ASSERT_TRUE(name) << name.error().Message();
    EXPECT_EQ(*name, c.deviceName);
  }
}

// The two bad replies fail with different messages, so each message tells which chunk was judged
// first.
TEST(AssembleDeviceNameTest, ReportsChunkZerosErrorFirst) {
  Response good = nameReply(50, utf16("Razer"));
  Response busy = reply({}, 0x01);
  Response truncated = reply({0x00, 0x00, 0x00, 0x00, 0x32});

  EXPECT_EQ(AssembleDeviceName(busy, truncated).error().Message(),
            "device name query failed with status busy");
  EXPECT_EQ(AssembleDeviceName(truncated, busy).error().Message(),
            "device name reply too short: 5 bytes");
  // A usable chunk 0 does not rescue a failed chunk 1: the result is an error, not half a name.
  EXPECT_EQ(AssembleDeviceName(good, busy).error().Message(),
            "device name query failed with status busy");
  EXPECT_EQ(AssembleDeviceName(good, truncated).error().Message(),
            "device name reply too short: 5 bytes");
}

// The first byte is the profile, with no upper bound below 255, and later bytes are ignored.
TEST(InfoParseTest, ActiveProfile) {
  EXPECT_EQ(ParseActiveProfile(reply({0x03})).value(), 3);
  EXPECT_EQ(ParseActiveProfile(reply({0xFF, 0x01})).value(), 255);
  auto empty = ParseActiveProfile(reply({}));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "active profile reply empty");
  // The argument here is usable, so the status alone must cause the failure.
  EXPECT_EQ(ParseActiveProfile(reply({0x03}, 0x05)).error().Message(),
            "active profile query failed with status not_supported");
}

}  // namespace
}  // namespace padlume::protocol
