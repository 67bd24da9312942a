"""Input queued together is handled in one frame even when Qt's X connection
reader thread passes it on to the event loop piece by piece.

Qt reads the X connection on a thread of its own, which hands each event over
to the event loop as it takes it off the connection. On a busy machine that
thread can lose the processor between two events that arrived together, and
the program's main loop, which yields every millisecond or so in hand-turn
mode, can then take a move and the key queued behind it in two frames: the
mechanism steps forwards and back again before anyone sees it. Here a small
library preloaded into the program (slowreader.cpp, path in MORVAX_SLOW_READER)
makes the thread wait 5 ms before each further event of a batch, and the
delivery cases of test_delivery.py run once more, on XInput 2 and on core
pointer events.

Usage: MORVAX_SLOW_READER=path/to/slowreader.so \\
       python3 test_slowreader.py PROGRAM FRAMES_FOLDER [unittest options]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
import test_corepointer  # noqa: E402
import test_delivery  # noqa: E402

SLOW_READER = {"LD_PRELOAD": os.environ.get("MORVAX_SLOW_READER", "")}


class SlowReaderQueuedInputTest(test_delivery.QueuedInputTest):
    program_env = SLOW_READER

    def setUp(self):
        if not os.path.isfile(SLOW_READER["LD_PRELOAD"]):
            self.skipTest("MORVAX_SLOW_READER names no library")
        super().setUp()


class SlowReaderCoreQueuedInputTest(SlowReaderQueuedInputTest):
    program_env = dict(SLOW_READER, **test_corepointer.CORE_POINTER)


if __name__ == "__main__":
    xsession.main()
