#!/usr/bin/env python3
"""Decodes WLPP TCP frames and WLPP broadcast frames, written from the frame
tables alone (not from the SDK's codec): the independent check of the SDK's
writer.

  wlpp_decode.py [FILE]          frames from raw bytes (standard input by default)
  wlpp_decode.py --pcap FILE     frames of every TCP stream of a capture (pcap)
  wlpp_decode.py --udp-pcap FILE one broadcast frame per UDP datagram of a capture

A broadcast frame gives "src", "dst", "bytes", "magic", "version", "kind",
"offset" (trailer offset), "body_type", "code", "header_check" and
"trailer_check" (whether each check word is 2 * dx of its bytes, dx's
constants from the SDK's constants header), "marker" and "text".

One JSON object per frame: magic, version, kind, type, length, sub, and for
text frames "text", for media frames on sub-protocol 0 the media header's
"subcode", "key", "data_length", "timestamp", "k2", "k3"; a stream that ends
inside a frame gives a last object {"truncated": bytes}.
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hashes  # noqa: E402


def frames(data):
    at = 0
    while at < len(data):
        if len(data) - at < 12:
            yield {"truncated": len(data) - at}
            return
        word0, word1, reserved, sub = struct.unpack_from("<IIHH", data, at)
        frame = {
            "magic": word0 & 0xFFFFFF,
            "version": (word0 >> 24) & 0xF,
            "kind": word0 >> 28,
            "type": (word1 >> 24) & 0xF,
            "length": word1 & 0xFFFFFF,
            "reserved": reserved,
            "sub": sub,
        }
        body = data[at + 12:at + 12 + frame["length"]]
        if len(body) < frame["length"]:
            yield {"truncated": len(data) - at}
            return
        if frame["type"] == 2:
            frame["text"] = body.decode("utf-8", "replace")
        elif frame["type"] == 1 and sub == 0 and len(body) >= 32:
            subcode, key, data_length = struct.unpack_from("<BBI", body, 2)
            timestamp, k2, k3 = struct.unpack_from("<qHH", body, 16)
            frame.update(subcode=subcode, key=key, data_length=data_length, timestamp=timestamp, k2=k2, k3=k3)
        yield frame
        at += 12 + frame["length"]


def ip_packets(path):
    """The IPv4 packets of a pcap capture."""
    with open(path, "rb") as f:
        raw = f.read()
    magic = struct.unpack_from("<I", raw, 0)[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    linktype = struct.unpack_from(endian + "I", raw, 20)[0]
    at = 24
    while at + 16 <= len(raw):
        _, _, caplen, _ = struct.unpack_from(endian + "IIII", raw, at)
        packet = raw[at + 16:at + 16 + caplen]
        at += 16 + caplen
        if linktype == 0:        # BSD loopback
            ip = packet[4:]
        elif linktype == 1:      # Ethernet
            if struct.unpack_from(">H", packet, 12)[0] != 0x0800:
                continue
            ip = packet[14:]
        elif linktype == 113:    # Linux cooked
            ip = packet[16:]
        elif linktype in (101, 228):
            ip = packet
        else:
            raise SystemExit("unsupported link type %d" % linktype)
        if len(ip) >= 20 and ip[0] >> 4 == 4:
            yield ip


def address(raw, port):
    return "%s:%d" % (".".join(map(str, raw)), port)


def broadcast_frame(data):
    frame = {"bytes": len(data)}
    if len(data) < 32:
        return frame
    word0, word1, zero, code, check = struct.unpack_from("<IIIII", data, 0)
    offset = word1 & 0xFFFFFF
    frame.update(magic=word0 & 0xFFFFFF, version=(word0 >> 24) & 0xF, kind=word0 >> 28, offset=offset,
                 body_type=(word1 >> 24) & 0xF, zero=zero, code=code,
                 header_check=check == hashes.dx(data[:16]))
    if 20 <= offset and offset + 12 <= len(data):
        trailer = data[offset:offset + 12]
        frame.update(marker=int.from_bytes(trailer[5:8], "little"),
                     trailer_check=struct.unpack_from("<I", trailer, 8)[0] == hashes.dx(trailer[:8]),
                     text=data[20:offset].decode("utf-8", "replace"))
    return frame


def udp_datagrams(path):
    for ip in ip_packets(path):
        if ip[9] != 17:
            continue
        ihl = (ip[0] & 0xF) * 4
        sport, dport, length = struct.unpack_from(">HHH", ip, ihl)
        payload = ip[ihl + 8:ihl + length]
        yield address(ip[12:16], sport), address(ip[16:20], dport), payload


def tcp_streams(path):
    """Payload bytes of each TCP direction of a pcap capture, in sequence order."""
    streams = {}
    for ip in ip_packets(path):
        if ip[9] != 6:
            continue
        ihl = (ip[0] & 0xF) * 4
        total = struct.unpack_from(">H", ip, 2)[0]
        tcp = ip[ihl:total]
        if len(tcp) < 20:
            continue
        sport, dport, seq = struct.unpack_from(">HHI", tcp, 0)
        offset = (tcp[12] >> 4) * 4
        payload = tcp[offset:]
        key = (ip[12:16], sport, ip[16:20], dport)
        if payload:
            streams.setdefault(key, {})[seq] = payload
    for key, segments in streams.items():
        data = bytearray()
        expected = None
        for seq in sorted(segments):
            payload = segments[seq]
            if expected is not None and seq < expected:
                payload = payload[expected - seq:]
            data += payload
            expected = max(expected or 0, seq + len(segments[seq]))
        yield key, bytes(data)


def main():
    args = sys.argv[1:]
    if args and args[0] == "--udp-pcap":
        for source, destination, payload in udp_datagrams(args[1]):
            frame = broadcast_frame(payload)
            frame.update(src=source, dst=destination)
            print(json.dumps(frame))
        return
    if args and args[0] == "--pcap":
        for key, data in tcp_streams(args[1]):
            source = "%s:%d>%s:%d" % (".".join(map(str, key[0])), key[1], ".".join(map(str, key[2])), key[3])
            for frame in frames(data):
                frame["stream"] = source
                print(json.dumps(frame))
        return
    data = open(args[0], "rb").read() if args else sys.stdin.buffer.read()
    for frame in frames(data):
        print(json.dumps(frame))


if __name__ == "__main__":
    main()
