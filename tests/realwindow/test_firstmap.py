"""The morvax window's Motif hints are there before the window is first mapped.

A window manager may read _MOTIF_WM_HINTS only when a window is first mapped
and decorate it from what it read then. Here the test is the window manager
(xsession.MappingWindowManager): it reads the hints when the program asks
for the map, then maps the window; and the program plays under it.

Usage: python3 test_firstmap.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import frames_only, ring_steps  # noqa: E402
from test_window import MOTIF_HINTS  # noqa: E402


class FirstMapTest(xsession.SessionTestCase):

    window_manager = None

    def start_session(self, focus=False):
        # No window manager gives the focus here.
        session = xsession.Session(xsession.PROGRAM, xsession.FRAMES, window_manager=None)
        self.addCleanup(session.close)
        session.start_display()
        self.mapper = xsession.MappingWindowManager(session.display_name)
        self.addCleanup(self.mapper.stop)  # before the display closes
        self.mapper.start()
        session.start_program()
        return session

    def test_hints_are_read_at_the_first_map_and_the_program_plays(self):
        session = self.session
        requests = [r for r in self.mapper.map_requests if r.window == session.window]
        self.assertTrue(requests, "the window was mapped without asking the window manager")
        first = requests[0]
        self.assertEqual(first.name, xsession.TITLE)
        self.assertEqual(first.motif_hints, MOTIF_HINTS,
                         "the hints when the window was first mapped")

        seen = frames_only(session.watch(2.0))
        steps = ring_steps(seen)
        self.assertGreaterEqual(len(steps), 10, f"the frames do not advance: {seen}")
        self.assertTrue(all(1 <= step <= 4 for step in steps), f"not forwards: {seen}")


if __name__ == "__main__":
    xsession.main()
