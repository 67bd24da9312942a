"""Input delivery with Qt on core X pointer events instead of XInput 2.

Qt reads pointer motions from XInput 2 where the X server offers it; with
XInput 2 turned off for the program it reads the core MotionNotify events,
and the program's log of reported motions has to follow them there. The
delivery cases of test_delivery.py run here once more that way.

Usage: python3 test_corepointer.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
import test_delivery  # noqa: E402

# XInput 2 off for the program: Qt 6 then selects core pointer events on its
# windows. (Qt 5's QT_XCB_NO_XI2_MOUSE, which did this for the mouse alone, is
# gone from Qt 6: with it set the motions still come through XInput 2.)
CORE_POINTER = {"QT_XCB_NO_XI2": "1"}


class CoreQueuedInputTest(test_delivery.QueuedInputTest):
    program_env = CORE_POINTER


class CoreParkedPointerTest(test_delivery.ParkedPointerTest):
    program_env = CORE_POINTER


class CorePointerFromOutsideTest(test_delivery.PointerFromOutsideTest):
    program_env = CORE_POINTER


class CoreInactiveWindowTest(test_delivery.InactiveWindowTest):
    program_env = CORE_POINTER


if __name__ == "__main__":
    xsession.main()
