"""Reading the screen off Xvfb's screen file: ScreenFile maps it, FrameReader
tells from it which frame a window shows."""

import mmap
import struct
import time

from .errors import SessionError
from .sightings import Sighting
from .xlib import LSB_FIRST, ZPIXMAP, Shot, channel_byte


class ScreenFile:
    """The screen as Xvfb keeps it in a file of its -fbdir folder (XWD format),
    mapped into memory: what the file holds is on screen at that moment, and
    reading it asks nothing of the X server."""

    # XWDFileHeader: 25 32-bit values, most significant byte first.
    _FIELDS = ("header_size", "file_version", "pixmap_format", "pixmap_depth",
               "pixmap_width", "pixmap_height", "xoffset", "byte_order", "bitmap_unit",
               "bitmap_bit_order", "bitmap_pad", "bits_per_pixel", "bytes_per_line",
               "visual_class", "red_mask", "green_mask", "blue_mask", "bits_per_rgb",
               "colormap_entries", "ncolors", "window_width", "window_height", "window_x",
               "window_y", "window_bdrwidth")
    _COLOR_SIZE = 12  # XWDColor: pixel, red, green, blue, flags, pad

    def __init__(self, path):
        with open(path, "rb") as f:
            self.map = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        header = dict(zip(self._FIELDS, struct.unpack(">25I", self.map[:100])))
        if header["file_version"] != 7 or header["pixmap_format"] != ZPIXMAP:
            raise SessionError(f"{path} is no XWD screen file: {header}")
        if header["bits_per_pixel"] != 32 or header["byte_order"] != LSB_FIRST:
            raise SessionError(f"unexpected pixel layout in {path}: {header}")
        self.width, self.height = header["pixmap_width"], header["pixmap_height"]
        self.bytes_per_line = header["bytes_per_line"]
        self.channel_bytes = tuple(channel_byte(header[mask])
                                   for mask in ("red_mask", "green_mask", "blue_mask"))
        self.start = header["header_size"] + header["ncolors"] * self._COLOR_SIZE
        self.end = self.start + self.bytes_per_line * self.height
        if len(self.map) < self.end:
            raise SessionError(f"{path} is shorter than its screen: {header}")

    def close(self):
        self.map.close()

    def copy(self):
        """All the pixels of the screen as they are now (not all at one instant:
        a picture being drawn may show half drawn)."""
        return self.map[self.start:self.end]

    def shot(self, x, y, width, height, data=None, scale=1):
        """The screen area of width x height pixels from (x, y), out of
        `data` (from copy()) or, without it, as on screen while it is read."""
        return Shot(width, height, self.bytes_per_line, self.channel_bytes,
                    self.map if data is None else data,
                    base=(self.start if data is None else 0) + y * self.bytes_per_line + x * 4,
                    scale=scale)


class FrameReader:
    """Tells which frame a window's client area shows, read straight off the
    screen file: a read picks a few dozen values (the frames' key) and asks
    nothing of the X server, so it takes some microseconds and the screen can
    be read far more often than the program shows a frame. A picture whose
    key is new is compared with the frames in full; a frame's key, once
    found, stands for that frame."""

    _UNKNOWN = object()

    def __init__(self, frames, screen, origin, size, scale):
        self.frames = frames
        self.origin = origin
        self.live = screen.shot(*origin, *size, scale=scale)
        self._key = frames.key_picker(self.live)
        self._known = {}

    def read(self):
        """One read of the screen: (frame or None, start, end), with the
        time.monotonic() at which the read began and ended."""
        start = time.monotonic()
        frame = self._known.get(self._key(self.live.data), self._UNKNOWN)
        if frame is self._UNKNOWN:
            samples = self.frames.samples(self.live)
            match = self.frames.match_samples(samples)
            frame = None if match is None else match.frame
            if match is not None:
                # Keyed by what the full comparison itself read.
                self._known[self.frames.key(samples)] = frame
        return frame, start, time.monotonic()

    def sightings(self, seconds=None, stop=None, pause=0.001):
        """Reads the screen every `pause` seconds, for `seconds` or until
        stop(frame) is true for a frame read, and returns what was seen as a
        list of Sightings. With both, the list ends at whichever comes first;
        stop() true for no frame read within `seconds` leaves the last
        Sighting's frame failing it."""
        deadline = None if seconds is None else time.monotonic() + seconds
        seen = []
        while True:
            frame, start, end = self.read()
            if seen and seen[-1][0] == frame:
                seen[-1][2] = start
            else:
                seen.append([frame, end, start])
            if stop is not None and stop(frame):
                break
            if deadline is not None and end >= deadline:
                break
            time.sleep(pause)
        return [Sighting(*sighting) for sighting in seen]
