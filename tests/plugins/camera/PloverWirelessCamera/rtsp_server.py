#!/usr/bin/python3
"""Test RTSP server on 127.0.0.1: serves "/0/main" and prints "ready <port>".

usage: rtsp_server.py VARIANT PORT   (PORT 0 picks a free one)
variants: h264-1080p, h264-720p, audio-first, two-video
Each client gets its own pipeline from the first picture on. Runs until
killed, or until its standard input closes (the test that started it ended).
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def h264(width, height, pay):
    return ("videotestsrc pattern=smpte is-live=true ! "
            "video/x-raw,width=%d,height=%d,framerate=30/1 ! "
            "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 ! "
            "rtph264pay name=%s pt=96 config-interval=1" % (width, height, pay))


AUDIO = ("audiotestsrc is-live=true ! audio/x-raw,rate=8000,channels=1 ! alawenc ! "
         "rtppcmapay name=pay0 pt=8")

VARIANTS = {
    "h264-1080p": h264(1920, 1080, "pay0"),
    "h264-720p": h264(1280, 720, "pay0"),
    "audio-first": AUDIO + " " + h264(1920, 1080, "pay1").replace("pt=96", "pt=97"),
    "two-video": h264(640, 480, "pay0") + " " + h264(1280, 720, "pay1").replace("pt=96", "pt=97"),
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in VARIANTS:
        sys.stderr.write(__doc__)
        return 2
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(sys.argv[2])
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( " + VARIANTS[sys.argv[1]] + " )")
    factory.set_shared(False)
    server.get_mount_points().add_factory("/0/main", factory)
    if server.attach(None) == 0:
        sys.stderr.write("cannot listen on 127.0.0.1:%s\n" % sys.argv[2])
        return 1
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR,
                      lambda *_: loop.quit() if not sys.stdin.read(1) else True)
    print("ready %d" % server.get_bound_port(), flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
