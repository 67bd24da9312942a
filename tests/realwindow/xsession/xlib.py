"""Xlib through ctypes: the X connection that finds, names and grabs windows
and sends the close request, and Shot, the pixels of a screen area."""

import ctypes
import ctypes.util
import fractions
import math


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class _XMapRequestEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
    ]


class _XConfigureRequestEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("above", ctypes.c_ulong),
        ("detail", ctypes.c_int), ("value_mask", ctypes.c_ulong),
    ]


class XWindowChanges(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
        ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("sibling", ctypes.c_ulong),
        ("stack_mode", ctypes.c_int),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _XClientMessageEvent),
                ("map_request", _XMapRequestEvent),
                ("configure_request", _XConfigureRequestEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ZPIXMAP = 2
LSB_FIRST = 0
_CLIENT_MESSAGE = 33
_IS_VIEWABLE = 2


def _load_xlib():
    name = ctypes.util.find_library("X11") or "libX11.so.6"
    lib = ctypes.CDLL(name)
    # Before any other call: connections may be used from more than one thread
    # (each connection by one thread at a time).
    lib.XInitThreads()
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XGetImage.restype = ctypes.POINTER(_XImage)
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XTranslateCoordinates.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong)]
    lib.XSetErrorHandler.restype = ctypes.c_void_p
    lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    lib.XQueryTree.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
        ctypes.POINTER(ctypes.c_uint)]
    lib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                               ctypes.POINTER(ctypes.c_char_p)]
    lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(_XWindowAttributes)]
    lib.XFree.argtypes = [ctypes.c_void_p]
    lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int)]
    lib.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    lib.XGetAtomName.restype = ctypes.c_void_p
    lib.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    # For a window manager of the test's own.
    lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    lib.XPending.argtypes = [ctypes.c_void_p]
    lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    lib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XConfigureWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint,
                                     ctypes.POINTER(XWindowChanges)]
    lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    return lib


_xlib = None
# The errors X reported on any connection, in turn (_on_x_error()).
x_errors = []


@_ERROR_HANDLER
def _on_x_error(display, event):
    # The default handler ends the whole process; a window that has just gone
    # away (the program ended) is an ordinary event here.
    x_errors.append(event)
    return 0


def xlib():
    global _xlib
    if _xlib is None:
        _xlib = _load_xlib()
        _xlib.XSetErrorHandler(_on_x_error)
    return _xlib


def device_pixel(v, scale):
    """The device pixel (row or column) that holds the centre of logical pixel
    v at a device pixel ratio `scale` (a Fraction): where Qt, drawing at that
    ratio, shows the logical pixel, and which Qt maps back into it."""
    return math.floor((v + fractions.Fraction(1, 2)) * scale)


class Shot:
    """Pixels of a screen area, as X gave them: 32 bits a pixel, `bytes_per_line`
    bytes a row, the area's top-left pixel at byte `base` of `data`.

    A shot of a client area drawn at a device pixel ratio `scale` (the
    program's QT_SCALE_FACTOR) holds device pixels; client pixel v (in Qt's
    logical pixels) shows as the device pixel device(v), the one that holds
    the client pixel's centre.
    """

    def __init__(self, width, height, bytes_per_line, channel_bytes, data, base=0, scale=1):
        self.width = width
        self.height = height
        self.bytes_per_line = bytes_per_line
        self.channel_bytes = channel_bytes  # byte index in a pixel of red, green, blue
        self.data = data
        self.base = base
        self.scale = fractions.Fraction(scale)

    def device(self, v):
        """The device pixel (row or column) that shows client pixel v."""
        return device_pixel(v, self.scale)

    def offset(self, x, y, channel):
        return self.base + y * self.bytes_per_line + x * 4 + self.channel_bytes[channel]

    def pixel(self, x, y):
        base = self.base + y * self.bytes_per_line + x * 4
        return tuple(self.data[base + c] for c in self.channel_bytes)

    def row(self, y, x0=0, x1=None):
        return [self.pixel(x, y) for x in range(x0, self.width if x1 is None else x1)]

    def column(self, x, y0=0, y1=None):
        return [self.pixel(x, y) for y in range(y0, self.height if y1 is None else y1)]


def channel_byte(mask):
    shift = (mask & -mask).bit_length() - 1
    if mask >> shift != 0xFF or shift % 8:
        raise RuntimeError(f"unexpected pixel layout, colour mask {mask:#x}")
    return shift // 8


class XConnection:
    """One Xlib connection to the session's display."""

    def __init__(self, display_name):
        self.lib = xlib()
        self.display = self.lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise ConnectionError(f"cannot open X display {display_name}")
        self.root = self.lib.XDefaultRootWindow(self.display)

    def close(self):
        if self.display:
            self.lib.XCloseDisplay(self.display)
            self.display = None

    def atom(self, name):
        return self.lib.XInternAtom(self.display, name.encode(), 0)

    def origin(self, window):
        """Root coordinates of the window's top-left client pixel, or None if it is gone."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not self.lib.XTranslateCoordinates(self.display, window, self.root, 0, 0,
                                              ctypes.byref(x), ctypes.byref(y),
                                              ctypes.byref(child)):
            return None
        return x.value, y.value

    def tree(self, window):
        """(parent, children bottom to top) of a window, or None if it is gone."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return None
        try:
            return parent.value, [children[i] for i in range(count.value)]
        finally:
            if children:
                self.lib.XFree(children)

    def top_level(self, window):
        """The window's ancestor that is a child of the root (a window manager's
        frame, once the window is managed); the window itself if it is one."""
        while True:
            found = self.tree(window)
            if found is None or found[0] in (0, self.root):
                return window
            window = found[0]

    def name(self, window):
        """The window's WM_NAME as text; "" if it has none."""
        name = ctypes.c_char_p()
        if not self.lib.XFetchName(self.display, window, ctypes.byref(name)) or not name.value:
            return ""
        try:
            return name.value.decode(errors="replace")
        finally:
            self.lib.XFree(name)

    def viewable(self, window):
        """True if the window and all its ancestors are mapped."""
        attributes = _XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == _IS_VIEWABLE

    def focus(self):
        """The window that has the input focus (0 for none, 1 for PointerRoot)."""
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.lib.XGetInputFocus(self.display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def has_focus(self, window):
        """True if key presses go to `window`: it, or a window inside it, has the input focus."""
        focused = self.focus()
        while focused not in (0, 1, self.root):
            if focused == window:
                return True
            found = self.tree(focused)
            if found is None:
                return False
            focused = found[0]
        return False

    def atom_name(self, atom):
        name = self.lib.XGetAtomName(self.display, atom)
        if not name:
            return None
        try:
            return ctypes.string_at(name).decode()
        finally:
            self.lib.XFree(name)

    def property32(self, window, name, length=64):
        """(type name, values) of a 32-bit property of the window; None if it has none."""
        kind, size = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.lib.XGetWindowProperty(
            self.display, window, self.atom(name), 0, length, 0, 0,  # AnyPropertyType
            ctypes.byref(kind), ctypes.byref(size), ctypes.byref(count), ctypes.byref(after),
            ctypes.byref(data))
        try:
            if status != 0 or kind.value == 0:
                return None
            if size.value != 32:
                return self.atom_name(kind.value), None
            # Xlib hands 32-bit values out as longs.
            values = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
            return self.atom_name(kind.value), [values[i] & 0xFFFFFFFF
                                                for i in range(count.value)]
        finally:
            if data:
                self.lib.XFree(data)

    def find_viewable(self, name_prefix, depth=3):
        """A viewable window whose name begins with `name_prefix`, among the
        root's children and their own down to `depth` levels; None if there is none."""
        level = [self.root]
        for _ in range(depth):
            below = []
            for window in level:
                found = self.tree(window)
                if found:
                    below += found[1]
            for window in below:
                if self.name(window).startswith(name_prefix) and self.viewable(window):
                    return window
            level = below
        return None

    def grab(self, x, y, width, height):
        """The pixels of a root-window area, as on screen; None if X refuses."""
        image = self.lib.XGetImage(self.display, self.root, x, y, width, height,
                                   0xFFFFFFFF, ZPIXMAP)
        if not image:
            return None
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != LSB_FIRST:
                raise RuntimeError(f"unexpected pixel layout: {im.bits_per_pixel} bits per "
                                   f"pixel, byte order {im.byte_order}")
            channels = (channel_byte(im.red_mask), channel_byte(im.green_mask),
                        channel_byte(im.blue_mask))
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            return Shot(im.width, im.height, im.bytes_per_line, channels, data)
        finally:
            self.lib.XDestroyImage(image)

    def send_close_request(self, window):
        """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
        event = XEvent()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self.atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = self.atom("WM_DELETE_WINDOW")
        event.client.data[1] = 0  # CurrentTime
        if not self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        self.lib.XSync(self.display, 0)
