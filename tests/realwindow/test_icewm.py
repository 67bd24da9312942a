"""The morvax window under icewm, a window manager that honours Motif decoration hints.

icewm draws each title bar button as a child X window of the frame's title bar
window, named after the button ("SysMenu" for the window menu, "Close",
"Minimize", "Maximize", ...). A reference window with default hints shows
which buttons icewm draws when nothing holds them back.

Usage: python3 test_icewm.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import frames_only, ring_steps  # noqa: E402

# icewm's names of the title bar buttons that the window's layout has none of.
MENU = "SysMenu"
LEFT_OUT = (MENU, "Close", "Minimize", "Maximize", "Hide", "Rollup")


class IcewmTest(xsession.SessionTestCase):

    window_manager = "icewm"

    def title_bar_buttons(self, window):
        """The names of the buttons shown in the title bar of the window's icewm
        frame; None until the window has a frame with a title bar."""
        x = self.session.x
        frame = x.top_level(window)
        if frame == window:
            return None
        found = x.tree(frame)
        bars = [child for child in (found[1] if found else [])
                if x.name(child) == "TitleBar" and x.viewable(child)]
        if len(bars) != 1:
            return None
        found = x.tree(bars[0])
        return sorted(x.name(button) for button in (found[1] if found else [])
                      if x.viewable(button))

    def test_title_bar_has_no_window_menu_and_the_animation_plays(self):
        # The check sees a window menu where icewm draws one.
        # A reference window with default hints, beside the program's.
        reference = self.open_other_window("+1100+850", "reference")
        shown = xsession.poll(lambda: self.title_bar_buttons(reference), 10)
        self.assertIsNotNone(shown, "the reference window has no title bar")
        self.assertIn(MENU, shown)

        # The program's window has a title bar, with none of those buttons.
        buttons = xsession.poll(lambda: self.title_bar_buttons(self.session.window), 10)
        self.assertIsNotNone(buttons, "the window has no title bar")
        for name in LEFT_OUT:
            with self.subTest(button=name):
                self.assertNotIn(name, buttons, f"title bar buttons: {buttons}")

        # And it plays: forwards, frame after frame.
        seen = frames_only(self.session.watch(2.0))
        steps = ring_steps(seen)
        self.assertGreaterEqual(len(steps), 10, f"the frames do not advance: {seen}")
        self.assertTrue(all(1 <= step <= 4 for step in steps), f"not forwards: {seen}")


if __name__ == "__main__":
    xsession.main()
