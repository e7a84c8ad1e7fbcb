# SPDX-License-Identifier: GPL-3.0-or-later
"""The controller's side of the 64-byte vendor frames.

Written from the frame layout alone, on purpose apart from padlume's own codec:
if either side gets a field wrong, the end-to-end suite sees the mismatch
instead of two identical mistakes cancelling out.

Layout (offsets in bytes): 0 message ID (0x0F request, 0x10 reply), 1 reserved,
2 sequence number, 3 payload length 0x3C, 4 status, 5 transaction ID,
6..8 reserved, 9 data size, 10 command class, 11 command ID, 12..61 arguments,
62 checksum (XOR of offsets 6..61), 63 reserved.
"""

FRAME_SIZE = 64
REQUEST_ID = 0x0F
REPLY_ID = 0x10
PAYLOAD_LENGTH = 0x3C
TRANSACTION_ID = 0x1F
ARGS_OFFSET = 12
ARGS_CAPACITY = 50
CHECKSUM_OFFSET = 62

STATUS_NEW = 0x00
STATUS_BUSY = 0x01
STATUS_SUCCESS = 0x02
STATUS_FAILURE = 0x03
STATUS_NO_RESPONSE = 0x04
STATUS_NOT_SUPPORTED = 0x05


def checksum(frame):
    value = 0
    for b in frame[6:CHECKSUM_OFFSET]:
        value ^= b
    return value


class Request:
    """A decoded request frame; problems lists every way it breaks the layout."""

    def __init__(self, raw):
        self.raw = bytes(raw)
        self.problems = []
        if len(self.raw) != FRAME_SIZE:
            self.problems.append("length %d, want %d" % (len(self.raw), FRAME_SIZE))
            padded = self.raw[:FRAME_SIZE].ljust(FRAME_SIZE, b"\0")
        else:
            padded = self.raw
        self.seq = padded[2]
        self.status = padded[4]
        self.transaction = padded[5]
        self.size = padded[9]
        self.command_class = padded[10]
        self.command_id = padded[11]
        self.args = padded[ARGS_OFFSET:ARGS_OFFSET + min(self.size, ARGS_CAPACITY)]
        self.crc = padded[CHECKSUM_OFFSET]
        self._check(padded)

    def _check(self, f):
        expect = [
            (0, REQUEST_ID, "message ID"),
            (1, 0, "reserved byte 1"),
            (3, PAYLOAD_LENGTH, "payload length"),
            (4, 0, "status"),
            (5, TRANSACTION_ID, "transaction ID"),
            (6, 0, "reserved byte 6"),
            (7, 0, "reserved byte 7"),
            (8, 0, "reserved byte 8"),
            (63, 0, "reserved byte 63"),
        ]
        for offset, want, name in expect:
            if f[offset] != want:
                self.problems.append("%s 0x%02x, want 0x%02x" % (name, f[offset], want))
        if self.seq == 0:
            self.problems.append("sequence number 0")
        if self.size > ARGS_CAPACITY:
            self.problems.append("data size %d exceeds %d" % (self.size, ARGS_CAPACITY))
        tail = f[ARGS_OFFSET + min(self.size, ARGS_CAPACITY):CHECKSUM_OFFSET]
        if any(tail):
            self.problems.append("argument bytes after the data size are not zero")
        if f[CHECKSUM_OFFSET] != checksum(f):
            self.problems.append("checksum 0x%02x, want 0x%02x" % (f[CHECKSUM_OFFSET], checksum(f)))

    @property
    def ok(self):
        return not self.problems

    def key(self):
        return "%02x:%02x" % (self.command_class, self.command_id)


def request(seq, command_class, command_id, args=b""):
    """A request frame as the host should send it; the suite's expectations."""
    f = bytearray(reply(seq, command_class, command_id, args, status=0))
    f[0] = REQUEST_ID
    f[CHECKSUM_OFFSET] = checksum(f)
    return bytes(f)


def reply(seq, command_class, command_id, args=b"", status=STATUS_SUCCESS,
          transaction=TRANSACTION_ID):
    if len(args) > ARGS_CAPACITY:
        raise ValueError("reply arguments exceed %d bytes" % ARGS_CAPACITY)
    f = bytearray(FRAME_SIZE)
    f[0] = REPLY_ID
    f[2] = seq & 0xFF
    f[3] = PAYLOAD_LENGTH
    f[4] = status & 0xFF
    f[5] = transaction & 0xFF
    f[9] = len(args)
    f[10] = command_class
    f[11] = command_id
    f[ARGS_OFFSET:ARGS_OFFSET + len(args)] = args
    f[CHECKSUM_OFFSET] = checksum(f)
    return bytes(f)
