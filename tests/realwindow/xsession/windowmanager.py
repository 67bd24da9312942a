"""A window manager of the test's own, that only maps windows and notes what
it read of each at its first map."""

import collections
import ctypes
import select
import threading

from .errors import SessionError
from .xlib import XConnection, XEvent, XWindowChanges, x_errors


class MappingWindowManager(threading.Thread):
    """The least a window manager does, on a thread of its own: it takes over
    the mapping of top-level windows (SubstructureRedirect on the root) and on
    each map request reads what a window manager reads when a window is
    first mapped (its name and Motif hints) before it maps the window; other
    requests pass unchanged. No frames, no focus. Start it before the
    program; stop() it before the display closes."""

    MapRequest = collections.namedtuple("MapRequest", "window name motif_hints")

    _SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
    _MAP_REQUEST = 20
    _CONFIGURE_REQUEST = 23

    def __init__(self, display_name):
        super().__init__(daemon=True)
        self.x = XConnection(display_name)
        self.map_requests = []
        self._stopping = threading.Event()
        errors = len(x_errors)
        self.x.lib.XSelectInput(self.x.display, self.x.root, self._SUBSTRUCTURE_REDIRECT_MASK)
        self.x.lib.XSync(self.x.display, 0)
        if len(x_errors) != errors:
            self.x.close()
            raise SessionError("another window manager runs on the display")

    def run(self):
        lib, display = self.x.lib, self.x.display
        connection = lib.XConnectionNumber(display)
        event = XEvent()
        while not self._stopping.is_set():
            if not lib.XPending(display):
                select.select([connection], [], [], 0.05)
                continue
            lib.XNextEvent(display, ctypes.byref(event))
            if event.type == self._MAP_REQUEST:
                window = event.map_request.window
                self.map_requests.append(self.MapRequest(
                    window, self.x.name(window), self.x.property32(window, "_MOTIF_WM_HINTS")))
                lib.XMapWindow(display, window)
            elif event.type == self._CONFIGURE_REQUEST:
                request = event.configure_request
                changes = XWindowChanges(request.x, request.y, request.width, request.height,
                                         request.border_width, request.above, request.detail)
                lib.XConfigureWindow(display, request.window, request.value_mask,
                                     ctypes.byref(changes))
            lib.XFlush(display)

    def stop(self):
        self._stopping.set()
        if self.is_alive():
            self.join(10)
        self.x.close()
