# SPDX-License-Identifier: GPL-3.0-or-later
"""USB/IP device side: the wire records, the emulated device's descriptors and
the handling of one imported connection (CMD_SUBMIT, CMD_UNLINK).

Records follow the kernel's USB/IP protocol description: every number is big
endian; a URB header is 48 bytes (command, seqnum, devid, direction, ep, then
28 bytes that depend on the command).
"""

import struct

USBIP_VERSION = 0x0111
OP_REQ_DEVLIST = 0x8005
OP_REP_DEVLIST = 0x0005
OP_REQ_IMPORT = 0x8003
OP_REP_IMPORT = 0x0003
ST_OK = 0
ST_NA = 1
ST_DEV_BUSY = 2

CMD_SUBMIT = 1
CMD_UNLINK = 2
RET_SUBMIT = 3
RET_UNLINK = 4
DIR_OUT = 0
DIR_IN = 1
HEADER_SIZE = 48

SPEED_FULL = 2
ECONNRESET = 104
EPIPE = 32

VENDOR_ID = 0x1532
PRODUCT_ID = 0x0A2E
BCD_DEVICE = 0x0100
EP_OUT = 0x01
EP_IN = 0x81
MAX_PACKET = 64


def op_common(code, status=ST_OK):
    return struct.pack(">HHI", USBIP_VERSION, code, status)


def ret_submit(seqnum, status, data=b"", actual=None):
    if actual is None:
        actual = len(data)
    head = struct.pack(">IIIII", RET_SUBMIT, seqnum, 0, 0, 0)
    body = struct.pack(">iiiii", status, actual, 0, 0, 0) + bytes(8)
    return head + body + data


def ret_unlink(seqnum, status):
    head = struct.pack(">IIIII", RET_UNLINK, seqnum, 0, 0, 0)
    return head + struct.pack(">i", status) + bytes(24)


def _string_descriptor(text):
    data = text.encode("utf-16-le", "surrogatepass")[:252]
    return bytes([2 + len(data), 3]) + data


class DeviceModel:
    """The controller as the USB core sees it: descriptors and ep0 requests."""

    def __init__(self, identity, busid, busnum, devnum):
        self.busid = busid
        self.busnum = busnum
        self.devnum = devnum
        self.vendor = int(identity.get("vendor", VENDOR_ID))
        self.product_id = int(identity.get("product_id", PRODUCT_ID))
        strings = [identity.get("manufacturer", "Razer"),
                   identity.get("product", "Razer Wolverine V2 Chroma"),
                   identity.get("usb_serial", identity.get("serial", "PM0A2E000123"))]
        # None (JSON null) leaves the string out: its index is 0.
        self.strings = {}
        self.string_index = []
        for text in strings:
            if text is None:
                self.string_index.append(0)
            else:
                self.strings[len(self.strings) + 1] = text
                self.string_index.append(len(self.strings))
        self.configuration = 0
        self.control_log = []

    def device_descriptor(self):
        return struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0200, 0xFF, 0x47, 0xD0, MAX_PACKET,
                           self.vendor, self.product_id, BCD_DEVICE,
                           self.string_index[0], self.string_index[1], self.string_index[2], 1)

    def config_descriptor(self):
        iface = struct.pack("<BBBBBBBBB", 9, 4, 0, 0, 2, 0xFF, 0x47, 0xD0, 0)
        ep_in = struct.pack("<BBBBHB", 7, 5, EP_IN, 0x03, MAX_PACKET, 4)
        ep_out = struct.pack("<BBBBHB", 7, 5, EP_OUT, 0x03, MAX_PACKET, 4)
        body = iface + ep_in + ep_out
        head = struct.pack("<BBHBBBBB", 9, 2, 9 + len(body), 1, 1, 0, 0xA0, 250)
        return head + body

    def usbip_record(self, with_interfaces):
        path = ("/sys/devices/platform/padlume-emulator/" + self.busid).encode()
        rec = struct.pack(">256s32sIIIHHHBBBBBB", path, self.busid.encode(), self.busnum,
                          self.devnum, SPEED_FULL, self.vendor, self.product_id, BCD_DEVICE,
                          0xFF, 0x47, 0xD0, self.configuration or 1, 1, 1)
        if with_interfaces:
            rec += struct.pack(">BBBB", 0xFF, 0x47, 0xD0, 0)
        return rec

    def control(self, setup, data):
        """Answers one ep0 request: (URB status, data for IN requests)."""
        rtype, request, value, index, length = struct.unpack("<BBHHH", setup)
        self.control_log.append(setup.hex())
        if rtype == 0x80 and request == 6:  # GET_DESCRIPTOR
            kind, which = value >> 8, value & 0xFF
            if kind == 1:
                return 0, self.device_descriptor()[:length]
            if kind == 2 and which == 0:
                return 0, self.config_descriptor()[:length]
            if kind == 3:
                if which == 0:
                    return 0, bytes([4, 3, 0x09, 0x04])[:length]
                if which in self.strings:
                    return 0, _string_descriptor(self.strings[which])[:length]
            # Device qualifier, BOS, other-speed configuration: a full-speed
            # device without them stalls.
            return -EPIPE, b""
        if rtype == 0x00 and request == 9:  # SET_CONFIGURATION
            self.configuration = value & 0xFF
            return 0, b""
        if rtype == 0x80 and request == 8:  # GET_CONFIGURATION
            return 0, bytes([self.configuration])[:length]
        if rtype == 0x01 and request == 11:  # SET_INTERFACE
            return (0, b"") if value == 0 and index == 0 else (-EPIPE, b"")
        if rtype == 0x81 and request == 10:  # GET_INTERFACE
            return 0, b"\0"[:length]
        if rtype in (0x80, 0x81, 0x82) and request == 0:  # GET_STATUS
            return 0, b"\0\0"[:length]
        if rtype in (0x00, 0x01, 0x02) and request in (1, 3):  # CLEAR/SET_FEATURE
            return 0, b""
        return -EPIPE, b""
