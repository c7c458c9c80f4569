#!/usr/bin/python3
"""A live H.264 (or H.265) test stream over RTSP on 127.0.0.1, behind user-name/password authentication.

Usage: rtsp_server.py --port N --user U --password P [--width W] [--height H] [--fps F]
                      [--codec h264|h265] [--stamp] [--auth both|basic|digest|none]
Port 0 picks a free one. Prints "listening on PORT" once clients may connect. Basic and
Digest authentication are offered (both by default); a wrong password gets 401. With
--auth none anyone may watch, as some cameras allow.

--resize-to WxH --resize-after S switches the picture to another size S seconds after the
first client started it, as a camera does when its resolution is changed while it streams.
x264 takes 4:2:0 pictures at even sizes only, so a stream of an odd width or height (1 x 1)
goes out in 4:4:4.

--stamp replaces the test picture by a grey one whose top rows carry the frame's creation
time (CLOCK_REALTIME in microseconds) as 64 blocks, most significant bit first, white for 1
and black for 0, each block width/64 pixels wide and as many rows high. A reader that
decodes the blocks and subtracts from its own clock gets the delay from creation to display.
"""
import argparse
import ctypes
import signal
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402


def set_supported_methods(auth, methods):
    # The binding sees GstRTSPAuthMethod as an enum although the call takes a bit mask, so
    # "Basic and Digest together" cannot be passed through it; call the C function instead.
    capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    capsule_pointer.restype = ctypes.c_void_p
    capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    lib = ctypes.CDLL("libgstrtspserver-1.0.so.0")
    lib.gst_rtsp_auth_set_supported_methods.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.gst_rtsp_auth_set_supported_methods(capsule_pointer(auth.__gpointer__, None), methods)


def stamp_frame(plane, width, micros):
    block = width // 64
    for bit in range(64):
        value = 235 if (micros >> (63 - bit)) & 1 else 16
        row = bytes([value]) * block
        for y in range(block):
            start = y * width + bit * block
            plane[start:start + block] = row


def start_stamping(media, args):
    """Feeds the shared media's appsrc from a thread of its own, one stamped frame per period."""
    appsrc = media.get_element().get_by_name("stamped")
    width, height = args.width, args.height
    luma = width * height
    frame = bytearray(b"\x80" * (luma + luma // 2))
    stop = threading.Event()
    media.connect("unprepared", lambda m: stop.set())

    def feed():
        period = 1.0 / args.fps
        next_at = time.monotonic()
        while not stop.is_set():
            stamp_frame(frame, width, time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000)
            if appsrc.emit("push-buffer", Gst.Buffer.new_wrapped(bytes(frame))) != Gst.FlowReturn.OK:
                break
            next_at += period
            time.sleep(max(0.0, next_at - time.monotonic()))

    threading.Thread(target=feed, daemon=True).start()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--has-element":
        # Whether this machine's GStreamer has an element (x265enc comes with a plug-in set).
        Gst.init(None)
        return 0 if Gst.ElementFactory.find(sys.argv[2]) else 1

    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--width", type=int, default=640)
    parser.add_argument("--height", type=int, default=360)
    parser.add_argument("--fps", type=int, default=25)
    parser.add_argument("--codec", choices=["h264", "h265"], default="h264")
    parser.add_argument("--stamp", action="store_true")
    parser.add_argument("--auth", choices=["both", "basic", "digest", "none"], default="both")
    parser.add_argument("--resize-to", default="")
    parser.add_argument("--resize-after", type=float, default=0.0)
    args = parser.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))

    factory = GstRtspServer.RTSPMediaFactory()
    def raw_caps(width, height):
        chroma = "I420" if width % 2 == 0 and height % 2 == 0 else "Y444"
        return "video/x-raw,format=%s,width=%d,height=%d,framerate=%d/1" % (chroma, width, height, args.fps)

    raw = raw_caps(args.width, args.height)
    if args.stamp:
        source = "appsrc name=stamped is-live=true format=time do-timestamp=true caps=%s" % raw
    else:
        source = "videotestsrc is-live=true ! capsfilter name=size caps=%s" % raw
    # Without a profile, the payloader's caps steer x264 towards baseline, which has no 4:4:4.
    profile = "" if args.width % 2 == 0 and args.height % 2 == 0 else " ! video/x-h264,profile=high-4:4:4"
    if args.codec == "h265":
        encoder = ("x265enc tune=zerolatency speed-preset=ultrafast key-int-max=%d "
                   "! rtph265pay name=pay0 pt=96 config-interval=1" % args.fps)
    else:
        encoder = ("x264enc tune=zerolatency speed-preset=ultrafast key-int-max=%d%s "
                   "! rtph264pay name=pay0 pt=96 config-interval=1" % (args.fps, profile))
    factory.set_launch("( %s ! %s )" % (source, encoder))
    factory.set_shared(True)
    if args.stamp:
        factory.connect("media-configure", lambda f, media: start_stamping(media, args))
    if args.resize_to and not args.stamp:
        width, height = (int(n) for n in args.resize_to.split("x"))

        def resize(media):
            size = media.get_element().get_by_name("size")
            size.set_property("caps", Gst.Caps.from_string(raw_caps(width, height)))
            return False

        factory.connect("media-configure", lambda f, media: GLib.timeout_add(
            int(args.resize_after * 1000), resize, media))
    factory.add_role_from_structure(Gst.Structure.from_string(
        "viewer, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])
    server.get_mount_points().add_factory("/live/av1", factory)

    if args.auth != "none":
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "viewer")
        auth = GstRtspServer.RTSPAuth()
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        auth.add_digest(args.user, args.password, token)
        basic, digest = int(GstRtsp.RTSPAuthMethod.BASIC), int(GstRtsp.RTSPAuthMethod.DIGEST)
        set_supported_methods(auth, {"both": basic | digest, "basic": basic, "digest": digest}[args.auth])
        server.set_auth(auth)

    if server.attach(None) == 0:
        print("cannot listen on port %d" % args.port, file=sys.stderr, flush=True)
        return 1

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    print("listening on %d" % server.get_bound_port(), flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
