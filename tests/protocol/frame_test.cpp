// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/frame.h"

#include <vector>

#include <gtest/gtest.h>

namespace padlume::protocol {
namespace {

// Four zero argument bytes, so the data size is 4 and the checksum is simply 0x04 ^ 0x87.
const Request kFirmwareQuery{0x00, 0x87, {0x00, 0x00, 0x00, 0x00}};

// The request frame turned into a reply: only the message ID differs, and it
// lies outside the checksum.
Frame replyOf(const Request& request, uint8_t seq) {
  // The request must have at most 50 argument bytes, or there is no frame to take the value of.
  Frame frame = EncodeRequest(seq, request).value();
  frame[0] = kReplyMessageID;
  return frame;
}

// Needed after changing any byte at offsets 6 to 61, or decoding stops at the checksum. The
// checksum byte itself lies outside the range, so its old value has no influence.
void reseal(Frame& frame) { frame[62] = Checksum(frame); }

TEST(EncodeRequestTest, LaysOutTheFirmwareQuery) {
  Frame want{};
  const uint8_t header[] = {
      0x0F, 0x00, 0x01, 0x3C,  // message ID, reserved, sequence number, payload length
      0x00, 0x1F,              // status, transaction ID
      0x00, 0x00, 0x00,        // reserved
      0x04,                    // data size
      0x00, 0x87,              // command class, command ID
      0x00, 0x00, 0x00, 0x00,  // arguments; zeros up to offset 61
  };
  // Fills the first 16 bytes; the rest keep the zeros they were initialised with.
  std::copy(std::begin(header), std::end(header), want.begin());
  want[62] = 0x83;  // checksum: 0x04 ^ 0x87
  want[63] = 0x00;  // reserved

  auto frame = EncodeRequest(1, kFirmwareQuery);
  ASSERT_TRUE(frame) << frame.error().Message();
  EXPECT_EQ(*frame, want);
}

// The sequence number lies outside the checksum, so two frames that differ only in it agree in
// byte 62 as well.
TEST(EncodeRequestTest, SequenceNumberOnlyChangesOffsetTwo) {
  Request bare{0x0F, 0x04, {}};
  Frame a = EncodeRequest(1, bare).value();
  Frame b = EncodeRequest(200, bare).value();
  EXPECT_EQ(a[9], 0x00);          // data size
  EXPECT_EQ(a[62], 0x0F ^ 0x04);  // class ^ command when there are no arguments
  for (size_t i = 0; i < kFrameSize; ++i) {
    if (i != 2) {
      EXPECT_EQ(a[i], b[i]) << "offset " << i;
    }
  }
  EXPECT_EQ(a[2], 1);
  EXPECT_EQ(b[2], 200);
  // Both ends of the byte range are sent as they are: 0 is not reserved and 255 does not wrap.
  EXPECT_EQ(EncodeRequest(0, bare).value()[2], 0);
  EXPECT_EQ(EncodeRequest(255, bare).value()[2], 255);
}

TEST(EncodeRequestTest, FiftyArgumentBytesFillTheAreaAndFiftyOneAreRefused) {
  Request full{0x0F, 0x03, std::vector<uint8_t>(50)};
  // The values 1 to 50 are all different, so a shifted or shortened copy would be noticed.
  for (size_t i = 0; i < full.Args.size(); ++i) full.Args[i] = static_cast<uint8_t>(i + 1);
  Request before = full;

  auto frame = EncodeRequest(7, full);
  ASSERT_TRUE(frame) << frame.error().Message();
  EXPECT_EQ((*frame)[9], 50);
  // The arguments start at offset 12, so 50 of them end at offset 61, the last byte the checksum
  // covers and the one before the checksum itself.
  EXPECT_TRUE(std::equal(full.Args.begin(), full.Args.end(), frame->begin() + 12));
  EXPECT_EQ((*frame)[62], Checksum(*frame));
  EXPECT_EQ((*frame)[63], 0x00);
  // Encoding must leave the caller's request as it was.
  EXPECT_EQ(full.Args, before.Args);

  // One byte more would land on the checksum at offset 62, so the request is refused and not cut
  // short.
  full.Args.push_back(0xFF);
  auto refused = EncodeRequest(7, full);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "argument length 51 exceeds maximum 50 bytes");
  EXPECT_EQ(refused.error().Cause(), nullptr);
}

TEST(ChecksumTest, CoversOffsetsSixToSixtyOneOnly) {
  for (size_t i = 0; i < kFrameSize; ++i) {
    SCOPED_TRACE(i);
    Frame frame{};
    // With a single non-zero byte the XOR is that byte if its offset is covered and 0 if not,
    // which tests each offset separately.
    frame[i] = 0xA5;
    EXPECT_EQ(Checksum(frame), i >= 6 && i <= 61 ? 0xA5 : 0x00);
  }
  // Several bytes at once, including both ends of the range, show that they are XORed and not
  // added: the result is 0xCC, where a sum would leave 0x32 in its low byte.
  Frame mixed{};
  mixed[6] = 0x0F;
  mixed[30] = 0xF0;
  mixed[61] = 0x33;
  EXPECT_EQ(Checksum(mixed), 0x0F ^ 0xF0 ^ 0x33);
}

TEST(DecodeResponseTest, TakesTheReplyApart) {
  Frame frame = replyOf(kFirmwareQuery, 1);
  auto reply = DecodeResponse(frame);
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(reply->Seq, 1);
  EXPECT_EQ(reply->Status, 0x00);
  EXPECT_EQ(reply->TransactionID, 0x1F);
  EXPECT_EQ(reply->DataSize, 4);
  EXPECT_EQ(reply->CommandClass, 0x00);
  EXPECT_EQ(reply->CommandID, 0x87);
  EXPECT_EQ(reply->Args, std::vector<uint8_t>(4, 0x00));
  EXPECT_EQ(reply->CRC, 0x83);
  EXPECT_EQ(reply->Raw, frame);
  // Decoding succeeds although the status is 0x00. A well-formed frame and a successful command
  // are separate questions.
  EXPECT_FALSE(reply->OK());
}

TEST(DecodeResponseTest, IgnoresFieldsItDoesNotCheck) {
  Frame frame = replyOf(Request{0x0F, 0x02, {0x01, 0x00, 0x01}}, 9);
  frame[1] = 0xAA;   // reserved
  frame[4] = 0x02;   // status
  frame[5] = 0x42;   // transaction ID other than the 0x1F sent
  frame[20] = 0x77;  // argument byte past the data size
  frame[63] = 0xBB;  // reserved
  // Of the bytes changed above only offset 20 is covered by the checksum, and it makes this call
  // necessary. With a data size of 3 the arguments are offsets 12 to 14, so that byte counts for
  // the checksum but is not returned as an argument.
  reseal(frame);
  auto reply = DecodeResponse(frame);
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_EQ(reply->TransactionID, 0x42);
  EXPECT_EQ(reply->Args, (std::vector<uint8_t>{0x01, 0x00, 0x01}));
  EXPECT_EQ(reply->Raw, frame);
  EXPECT_TRUE(reply->OK());
}

TEST(DecodeResponseTest, DataSizeBoundsTheArguments) {
  // With data size 0 the argument list is empty and not an error; the other end is 50, the full
  // area.
  Frame empty = replyOf(Request{0x00, 0x84, {}}, 3);
  auto none = DecodeResponse(empty);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->Args.empty());

  Request full{0x00, 0x82, std::vector<uint8_t>(50)};
  // Runs from 0x80 to 0xB1, so every byte differs and none can be mistaken for zero padding.
  for (size_t i = 0; i < full.Args.size(); ++i) full.Args[i] = static_cast<uint8_t>(0x80 + i);
  auto all = DecodeResponse(replyOf(full, 3));
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(all->DataSize, 50);
  EXPECT_EQ(all->Args, full.Args);
}

TEST(DecodeResponseTest, ResponseOwnsItsBytes) {
  Frame buffer = replyOf(kFirmwareQuery, 1);
  // A non-zero argument tells real data from a zeroed buffer.
  buffer[12] = 0x01;
  reseal(buffer);
  Frame original = buffer;
  auto reply = DecodeResponse(buffer);
  ASSERT_TRUE(reply) << reply.error().Message();
  // Overwrites the input after decoding. A response that only pointed into it would now show 0xEE.
  buffer.fill(0xEE);
  EXPECT_EQ(reply->Args, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(reply->Raw, original);
}

// The checks run in the order length, message ID, payload length, checksum, data size. Several
// frames break two of them at once to show which is reported.
TEST(DecodeResponseTest, RefusesBrokenFramesInCheckOrder) {
  Frame good = replyOf(kFirmwareQuery, 1);

  Frame echoed = good;
  echoed[0] = 0x0F;
  echoed[62] ^= 0x01;  // wrong checksum too: the message ID is reported first

  Frame shortPayload = good;
  shortPayload[3] = 0x3B;
  // Offset 3 is outside the checksum, so changing it alone would leave the checksum valid; it is
  // spoilt separately.
  shortPayload[62] ^= 0x01;

  Frame badChecksum = good;
  badChecksum[62] = 0x84;

  Frame oversized = good;
  // The checksum now wanted is the old 0x83 with the 4 taken out and 51 put in: 0x83 ^ 0x04 ^ 0x33
  // = 0xB4.
  oversized[9] = 51;  // data size 51 with the old checksum: the checksum is reported first
  Frame oversizedSealed = oversized;
  // With the checksum right again, the data size is the only thing left to refuse.
  reseal(oversizedSealed);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"empty", {}, "invalid frame length 0: expected 64"},
      {"63 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1),
       "invalid frame length 63: expected 64"},
      {"65 bytes", std::vector<uint8_t>(65, 0x10), "invalid frame length 65: expected 64"},
      {"echoed request",
       {echoed.begin(), echoed.end()},
       "unexpected message ID 0x0f: expected 0x10"},
      {"payload length",
       {shortPayload.begin(), shortPayload.end()},
       "unexpected payload length 0x3b: expected 0x3c"},
      {"checksum",
       {badChecksum.begin(), badChecksum.end()},
       "checksum mismatch: got 0x84, want 0x83"},
      {"data size, stale checksum",
       {oversized.begin(), oversized.end()},
       "checksum mismatch: got 0x83, want 0xb4"},
      {"data size",
       {oversizedSealed.begin(), oversizedSealed.end()},
       "response data_size exceeds maximum argument capacity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = DecodeResponse(c.bytes);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().Message(), c.message);
    EXPECT_EQ(reply.error().Cause(), nullptr);
  }
}

// Codes without a name are shown as two lower-case hex digits, and only 0x02 counts as OK.
TEST(StatusTest, NamesEveryCode) {
  struct Case {
    uint8_t status;
    const char* name;
  } cases[] = {
      {0x00, "new"},           {0x01, "busy"},          {0x02, "success"},
      {0x03, "failure"},       {0x04, "no_response"},   {0x05, "not_supported"},
      {0x06, "unknown(0x06)"}, {0x07, "unknown(0x07)"}, {0xFF, "unknown(0xff)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusName(c.status), c.name);
    Response response;
    response.Status = c.status;
    EXPECT_EQ(response.OK(), c.status == 0x02);
  }
}

TEST(StatusTest, UnknownStatusDecodesWithoutError) {
  Frame frame = replyOf(kFirmwareQuery, 1);
  // The status at offset 4 is outside the checksum, so the frame stays valid without resealing. A
  // code with no name is left for the caller to judge and is not a decoding error.
  frame[4] = 0x07;
  auto reply = DecodeResponse(frame);
  ASSERT_TRUE(reply) << reply.error().Message();
  EXPECT_FALSE(reply->OK());
  EXPECT_EQ(StatusName(reply->Status), "unknown(0x07)");
}

}  // namespace
}  // namespace padlume::protocol
