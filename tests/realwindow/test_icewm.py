"""The morvax window under icewm, a window manager that honours Motif decoration hints.

icewm draws each title bar button as a child X window of the frame's title bar
window, named after the button ("SysMenu" for the window menu, "Close",
"Minimize", "Maximize", ...). A reference window with default hints shows
which buttons icewm draws when nothing holds them back. What icewm keeps on
the window's title bar differs by version (icewm 3.3 its own lower button,
3.7 and later no button at all): a title bar with no button is an answer,
not a title bar still to come.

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

    def title_bar(self, window):
        """The title bar window of the window's icewm frame, once icewm shows
        one; None until then. Every icewm names it "TitleBar" and maps it with
        the frame it draws."""
        x = self.session.x
        frame = x.top_level(window)
        if frame == window:
            return None
        found = x.tree(frame)
        bars = [child for child in (found[1] if found else [])
                if x.name(child) == "TitleBar" and x.viewable(child)]
        return bars[0] if len(bars) == 1 else None

    def buttons(self, bar):
        """The names of the buttons shown in a title bar, sorted; none at all
        is an answer too. icewm 3.3 makes a window for each button it knows
        and maps those it shows; later versions make only those they show."""
        x = self.session.x
        found = x.tree(bar)
        return sorted(x.name(button) for button in (found[1] if found else [])
                      if x.viewable(button))

    def assertNoButtonLeftOut(self, bar, when):
        buttons = self.buttons(bar)
        for name in LEFT_OUT:
            with self.subTest(button=name, when=when):
                self.assertNotIn(name, buttons, f"title bar buttons {when}: {buttons}")

    def test_title_bar_has_no_window_menu_and_the_animation_plays(self):
        # The check sees a window menu where icewm draws one.
        # A reference window with default hints, beside the program's.
        reference = self.open_other_window("+1100+850", "reference")
        reference_bar = xsession.poll(lambda: self.title_bar(reference), 10)
        self.assertIsNotNone(reference_bar, "the reference window has no title bar")
        # It has buttons: until they show, its title bar is not drawn yet.
        shown = xsession.poll(lambda: self.buttons(reference_bar), 10)
        self.assertIsNotNone(shown, "the reference window's title bar has no buttons")
        self.assertIn(MENU, shown)

        # The program's window has a title bar, with none of those buttons:
        # as soon as it shows, and still once the animation has played.
        bar = xsession.poll(lambda: self.title_bar(self.session.window), 10)
        self.assertIsNotNone(bar, "the window has no title bar")
        self.assertNoButtonLeftOut(bar, "as it shows")

        # And it plays: forwards, frame after frame.
        seen = frames_only(self.session.watch(2.0))
        steps = ring_steps(seen)
        self.assertGreaterEqual(len(steps), 10, f"the frames do not advance: {seen}")
        self.assertTrue(all(1 <= step <= 4 for step in steps), f"not forwards: {seen}")

        self.assertEqual(self.title_bar(self.session.window), bar, "the title bar went")
        self.assertNoButtonLeftOut(bar, "after playing")


if __name__ == "__main__":
    xsession.main()
