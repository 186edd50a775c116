#!/usr/bin/env python3
"""Crafted GVSP for the stream receiver, built with scapy's packet fields.

  gvsp_crafted.py SOURCE_IP DEST_IP DEST_PORT

Sends, from SOURCE_IP, one sequence of blocks to DEST_IP:DEST_PORT over UDP:
well-formed 64 x 48 Mono8 frames between overlapping packets, packets of
other block ids, huge, short and odd leaders, ids and payloads past the
frame, and malformed datagrams. Prints one line per block id:
  whole ID HASH   sent intact (FNV-1a of its image): must arrive whole
  never ID        must never arrive as a whole frame
  any ID          may arrive or not; if it does, at its announced size
"""

import socket
import sys
import time

from scapy.fields import BitField, ShortField, XIntField, XShortField, LongField, IntField
from scapy.packet import Packet, Raw

WIDTH, HEIGHT, MONO8 = 64, 48, 0x01080001
DATA = 1364  # payload bytes per packet, as 1400-byte packets carry


class GvspHeader(Packet):
    name = "GVSP"
    fields_desc = [XShortField("status", 0), ShortField("block_id", 1),
                   BitField("ei", 0, 1), BitField("reserved", 0, 3), BitField("format", 3, 4),
                   BitField("packet_id", 0, 24)]


class ImageLeader(Packet):
    name = "GVSP image leader"
    fields_desc = [XShortField("flags", 0), XShortField("payload_type", 0x0001), LongField("timestamp", 0),
                   XIntField("pixel_format", MONO8), IntField("size_x", WIDTH), IntField("size_y", HEIGHT),
                   IntField("offset_x", 0), IntField("offset_y", 0), ShortField("padding_x", 0),
                   ShortField("padding_y", 0)]


class RawLeader(Packet):
    name = "GVSP raw leader"
    fields_desc = [XShortField("flags", 0), XShortField("payload_type", 0x0002), LongField("timestamp", 0),
                   LongField("payload_size", 0)]


class Trailer(Packet):
    name = "GVSP trailer"
    fields_desc = [XShortField("reserved", 0), XShortField("payload_type", 0x0001), IntField("size_y", HEIGHT)]


def image(block, salt=0):
    return bytes(((block * 131 + i * 7 + (i >> 8) + salt) & 0xFF) for i in range(WIDTH * HEIGHT))


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return "0x%08X" % h


def leader(block, **fields):
    return bytes(GvspHeader(block_id=block, format=1, packet_id=0) / ImageLeader(**fields))


def payload(block, packet_id, data):
    return bytes(GvspHeader(block_id=block, format=3, packet_id=packet_id) / Raw(data))


def trailer(block, packet_id, **fields):
    return bytes(GvspHeader(block_id=block, format=2, packet_id=packet_id) / Trailer(**fields))


def payloads(block, data):
    chunks = [data[at:at + DATA] for at in range(0, len(data), DATA)]
    return [payload(block, i + 1, chunk) for i, chunk in enumerate(chunks)]


def frame(block, data=None):
    data = image(block) if data is None else data
    body = payloads(block, data)
    return [leader(block)] + body + [trailer(block, len(body) + 1)]


def main():
    source, destination, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.bind((source, 0))
    plan = []
    sent = []

    def send(datagrams):
        for d in datagrams:
            out.sendto(d, (destination, port))
            time.sleep(0.001)  # the receiver's socket buffer is not the test

    def whole(block, datagrams):
        plan.append("whole %d %s" % (block, fnv1a(image(block))))
        send(datagrams)

    whole(1, frame(1))
    # Every packet twice, identical; then the payloads reversed.
    whole(2, [d for d in frame(2) for _ in (0, 1)])
    f = frame(3)
    whole(3, [f[0]] + f[1:-1][::-1] + [f[-1]])
    # Packet 2 again with other bytes and 200 more of them.
    f = frame(4)
    f.insert(3, payload(4, 2, image(4, salt=9)[:DATA + 200]))
    plan.append("any 4")
    send(f)
    # Packets of block ids without leaders (50) or with only a trailer (51)
    # between block 5's.
    f = frame(5)
    stray = [payload(50, 1, b"\xEE" * DATA), payload(50, 2, b"\xEE" * DATA), trailer(51, 3)]
    whole(5, [f[0], stray[0], f[1], stray[1], f[2], stray[2], f[3], f[4]])
    plan += ["never 50", "never 51"]
    # Huge leaders: 65536 x 65536, then the largest sizes, then odd pixels.
    for block, fields in ((6, dict(size_x=65536, size_y=65536)), (7, dict(size_x=0xFFFFFFFF, size_y=0xFFFFFFFF)),
                          (8, dict(pixel_format=0xFFFFFFFF, size_x=0x7FFFFFFF, size_y=3))):
        plan.append("never %d" % block)
        send([leader(block, **fields)] + payloads(block, image(block)) + [trailer(block, 4)])
    # A leader cut to 10 bytes; a raw leader announcing 2^40 bytes.
    plan.append("never 9")
    send([leader(9)[:10]] + payloads(9, image(9)) + [trailer(9, 4)])
    plan.append("never 10")
    send([bytes(GvspHeader(block_id=10, format=1) / RawLeader(payload_size=1 << 40))] + payloads(10, image(10)) +
         [trailer(10, 4, payload_type=0x0002)])
    # Packet ids past the frame (1000, 0xFFFFFF) in an otherwise whole block.
    f = frame(11)
    whole(11, f[:2] + [payload(11, 1000, b"\x11" * DATA), payload(11, 0xFFFFFF, b"\x11" * DATA)] + f[2:])
    # The last payload 500 bytes past the frame's end.
    f = frame(12)
    f[3] = payload(12, 3, image(12)[2 * DATA:] + b"\x12" * 500)
    plan.append("any 12")
    send(f)
    # Malformed datagrams: empty, 3 bytes, an unknown format, an error status.
    plan.append("never 13")
    send([b"", b"\x00\x0D\x01", bytes(GvspHeader(block_id=13, format=7, packet_id=0) / Raw(b"\x00" * 36)),
          bytes(GvspHeader(status=0x8006, block_id=13, format=3, packet_id=1) / Raw(b"\x13" * DATA))])
    # Leader and trailer only (no payload), then the final whole frame.
    plan.append("never 14")
    send([leader(14), trailer(14, 4)])
    whole(15, frame(15))
    print("\n".join(plan))
    print("last 15")


if __name__ == "__main__":
    main()
