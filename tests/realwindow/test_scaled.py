"""The morvax mouse on a scaled display: Qt's QT_SCALE_FACTOR at 1.5.

Qt then gives pointer positions in logical pixels, 1.5 device pixels a side,
while the X server reports motions in device pixels; a move is handled only
when its position, back in device pixels, is one the server reported. The
pace and hand-turn cases of test_mouse.py run here unchanged: client pixels
are logical pixels, moved to and read back through the device pixels that
show them.

Usage: python3 test_scaled.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
import test_mouse  # noqa: E402


class ScaledMouseTest(test_mouse.MouseTest):
    # Fractional: a logical pixel is not a whole number of device pixels.
    scale = 1.5

    def test_window_is_drawn_at_the_scale(self):
        # The window is the client area's size in device pixels, and the
        # picture is a frame drawn 1.5 times as large.
        _, _, width, height = self.session.geometry()
        self.assertEqual((width, height), (1527, 1104))
        self.assertIsNotNone(self.session.match(), "no frame drawn at the scale")


if __name__ == "__main__":
    xsession.main()
