"""The 24 frames and the window they are shown in: the window's sizes and
title, and the frame set that tells which frame (if any) a picture shows."""

import operator
import os
import subprocess


FRAME_COUNT = 24
FRAME_WIDTH, FRAME_HEIGHT = 1024, 768
CLIENT_WIDTH, CLIENT_HEIGHT = 1018, 736
# Client pixel (PICTURE_X + x, PICTURE_Y + y) shows frame pixel (x, y).
PICTURE_X, PICTURE_Y = 2, 2
# The area of a frame that is on screen.
VISIBLE_WIDTH = CLIENT_WIDTH - 4
VISIBLE_HEIGHT = CLIENT_HEIGHT - PICTURE_Y
TITLE = ("Velmo   ZezuduveZeredIvorUvevov   VerozeravOvizeror (as MorvaxRotaryEngine)"
         "        Use: SpaceBar + - / * mouse , .      ESC to Quit")


class Match:
    """A frame found on screen: its index and how far the screen is from it."""

    def __init__(self, frame, distance, runner_up):
        self.frame = frame
        # Mean absolute differences per channel (0 to 255) where the engine
        # moves: to this frame, to the next nearest one; and over the whole
        # picture to this frame.
        self.distance = distance
        self.runner_up = runner_up
        self.whole = None

    def __repr__(self):
        return (f"Match(frame={self.frame}, distance={self.distance:.2f}, "
                f"runner_up={self.runner_up:.2f}, whole={self.whole:.2f})")


class FrameSet:
    """The 24 frames, decoded once, sampled on a grid over their visible area.

    A picture is matched against the grid points where the frames differ from
    one another (where the engine moves), and then checked against the whole
    grid, so that a picture that is no frame at all is recognised as such.
    """

    # Grid spacings in frame pixels: a fine grid to find where the engine
    # moves, a coarse one to check the whole picture.
    FINE_STEP = 5
    COARSE_STEP = 12
    MOVING_SAMPLES = 3000
    # Largest mean absolute difference (per channel, 0 to 255) at which a
    # picture still counts as a frame. The program and ImageMagick decode a
    # frame alike (difference 0 here); the same frame one pixel out of place
    # is about 4 away where the engine moves and 1.3 on the whole, and two
    # different frames differ far more than that. Drawn at a device pixel
    # ratio (QT_SCALE_FACTOR 1.5 or 2), each device pixel shows the frame
    # pixel that holds its centre (Qt scales the picture by nearest
    # neighbour), so the device pixel sampled for each frame pixel shows it
    # exactly: difference 0 again.
    MOVING_BOUND = 3.0
    WHOLE_BOUND = 1.0
    # Moving values that make up the key of a picture (FrameReader).
    KEY_SAMPLES = 64

    _cache = {}

    @classmethod
    def load(cls, folder):
        folder = os.path.abspath(folder)
        if folder not in cls._cache:
            cls._cache[folder] = cls(folder)
        return cls._cache[folder]

    def __init__(self, folder):
        self.folder = folder
        self.paths = [os.path.join(folder, f"frame{i:02d}.jpg") for i in range(FRAME_COUNT)]
        pixels = [decode_rgb(path) for path in self.paths]

        fine = _grid(self.FINE_STEP)
        pick_fine = operator.itemgetter(*_frame_offsets(fine))
        fine_values = [pick_fine(frame) for frame in pixels]
        # The grid values that differ most from frame to frame.
        spread = [max(values) - min(values) for values in zip(*fine_values)]
        ranked = sorted(range(len(spread)), key=spread.__getitem__, reverse=True)
        moving = sorted(i for i in ranked[:self.MOVING_SAMPLES] if spread[i] > 0)
        if len(moving) < 100:
            raise ValueError(f"the frames in {folder} hardly differ from one another")
        # A moving value is (point, channel) = divmod(i, 3) on the fine grid.
        self.moving = [(fine[i // 3], i % 3) for i in moving]
        pick_moving = operator.itemgetter(*moving)
        self.moving_values = [pick_moving(values) for values in fine_values]

        self.coarse = _grid(self.COARSE_STEP)
        pick_coarse = operator.itemgetter(*_frame_offsets(self.coarse))
        self.coarse_values = [pick_coarse(frame) for frame in pixels]

        for a in range(FRAME_COUNT):
            for b in range(a + 1, FRAME_COUNT):
                d = mean_abs_diff(self.moving_values[a], self.moving_values[b])
                if d < 2 * self.MOVING_BOUND:
                    raise ValueError(f"frames {a} and {b} in {folder} look alike "
                                     f"(difference {d:.1f}); the screen cannot show which is which")
        # A few of the moving values, spread over the picture, that tell the
        # frames apart: a picture seen before is known again by these alone.
        spacing = max(1, len(self.moving) // self.KEY_SAMPLES)
        self.key_indices = list(range(0, len(self.moving), spacing))[:self.KEY_SAMPLES]
        self._key_of = operator.itemgetter(*self.key_indices)
        keys = {self._key_of(values) for values in self.moving_values}
        if len(keys) != FRAME_COUNT:
            raise ValueError(f"the frames in {folder} do not differ where they are told apart")
        self._screen_offsets = {}
        self._screen_pickers = {}

    @staticmethod
    def _layout(shot, left, top):
        return (shot.bytes_per_line, shot.channel_bytes, shot.scale, left, top)

    def _pickers(self, shot, left, top):
        """Pickers of the coarse-grid and moving values out of the shot's data,
        for a frame drawn with its top-left pixel at client pixel (left, top)."""
        layout = self._layout(shot, left, top)
        key = layout + (shot.base,)
        if key not in self._screen_pickers:
            if layout not in self._screen_offsets:
                # Byte offsets from the shot's top-left pixel, worked out once
                # for all shots of a layout (with exact fractions: slow).
                device = shot.device

                def offset(x, y, c):
                    return (device(top + y) * shot.bytes_per_line + device(left + x) * 4
                            + shot.channel_bytes[c])

                self._screen_offsets[layout] = (
                    [offset(x, y, c) for x, y in self.coarse for c in range(3)],
                    [offset(x, y, c) for (x, y), c in self.moving])
            self._screen_pickers[key] = tuple(
                operator.itemgetter(*(shot.base + o for o in offsets))
                for offsets in self._screen_offsets[layout])
        return self._screen_pickers[key]

    def key_picker(self, shot):
        """A picker of the key values out of the shot's data (see key())."""
        _, moving = self._pickers(shot, PICTURE_X, PICTURE_Y)
        offsets = self._screen_offsets[self._layout(shot, PICTURE_X, PICTURE_Y)][1]
        return operator.itemgetter(*(shot.base + offsets[i] for i in self.key_indices))

    def key(self, samples):
        """The key of a picture given by samples(): the values that key_picker() picks."""
        return self._key_of(samples[1])

    def samples(self, shot):
        """What of the client-area screenshot `shot` is compared with the frames:
        (values on the coarse grid, moving values). Small; kept where a picture
        is to be matched later."""
        coarse, moving = self._pickers(shot, PICTURE_X, PICTURE_Y)
        return coarse(shot.data), moving(shot.data)

    def nearest_samples(self, samples):
        """The nearest frame to a picture given by samples(), how near it is or not."""
        coarse, moving = samples
        distances = sorted((mean_abs_diff(moving, values), frame)
                           for frame, values in enumerate(self.moving_values))
        (best_distance, best), (runner_up, _) = distances[0], distances[1]
        match = Match(best, best_distance, runner_up)
        match.whole = mean_abs_diff(coarse, self.coarse_values[best])
        return match

    def match_samples(self, samples):
        """The nearest frame to a picture given by samples(), or None if it shows no frame."""
        match = self.nearest_samples(samples)
        if match.distance > self.MOVING_BOUND or match.whole > self.WHOLE_BOUND:
            return None
        return match

    def nearest(self, shot):
        """The nearest frame to the client-area screenshot `shot`, how near it is or not."""
        return self.nearest_samples(self.samples(shot))

    def match(self, shot):
        """The nearest frame to the client-area screenshot `shot`, or None if it shows no frame."""
        if (shot is None or shot.width <= shot.device(CLIENT_WIDTH - 1)
                or shot.height <= shot.device(CLIENT_HEIGHT - 1)):
            return None
        return self.match_samples(self.samples(shot))

    def distance_at(self, shot, frame, left, top):
        """How far the screenshot is from `frame` drawn with its top-left pixel at client (left, top)."""
        coarse, _ = self._pickers(shot, left, top)
        return mean_abs_diff(coarse(shot.data), self.coarse_values[frame])


def _grid(step):
    """Grid points (x, y) over the visible area of a frame, every `step` pixels."""
    return [(x, y)
            for y in range(step // 2, VISIBLE_HEIGHT - 2, step)
            for x in range(step // 2, VISIBLE_WIDTH - 2, step)]


def _frame_offsets(points):
    return [(y * FRAME_WIDTH + x) * 3 + c for x, y in points for c in range(3)]


def mean_abs_diff(a, b):
    return sum(map(abs, map(operator.sub, a, b))) / len(a)


def decode_rgb(path):
    """The pixels of an image file as 8-bit RGB bytes, decoded by ImageMagick."""
    if not os.path.isfile(path):
        raise FileNotFoundError(path)
    result = subprocess.run(["convert", path, "-depth", "8", "rgb:-"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    expected = FRAME_WIDTH * FRAME_HEIGHT * 3
    if result.returncode != 0 or len(result.stdout) != expected:
        raise ValueError(f"cannot decode {path} as a {FRAME_WIDTH}x{FRAME_HEIGHT} picture: "
                         f"{result.stderr.decode(errors='replace').strip()}")
    return result.stdout
