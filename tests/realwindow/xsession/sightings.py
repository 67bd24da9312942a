"""What the screen showed over time: Sightings of pictures, the ring steps
between frames, and short accounts of both for messages."""

import collections
import statistics

from .frames import FRAME_COUNT


def ring_step(before, after):
    """The shortest way round the ring from frame `before` to `after`: -11 to 12."""
    step = (after - before) % FRAME_COUNT
    return step - FRAME_COUNT if step > FRAME_COUNT // 2 else step


class Sighting(collections.namedtuple("Sighting", "frame first last")):
    """One picture seen without a change from one read of the screen to a
    later one: a frame index, or None for a picture that is no frame. It was
    on screen at some moment of its first read, which ended at time `first`,
    and at some moment of its last read, which began at time `last`
    (time.monotonic() seconds)."""

    @property
    def shown_for(self):
        """How long the picture was at least on screen."""
        return max(0.0, self.last - self.first)


Step = collections.namedtuple("Step", "before after step unseen")
Step.__doc__ = """A change between two frames seen one after the other: the ring
step from `before` to `after`, and `unseen`, the longest time between the
two reads in which another picture could have come and gone unseen."""


def frames_only(seen):
    """The frames of a watch() list, without the times and without pictures that were no frame."""
    return [sighting.frame for sighting in seen if sighting.frame is not None]


def joined(seen, more):
    """Two watch() lists, the second from after the first, as one."""
    if seen and more and seen[-1].frame == more[0].frame:
        return seen[:-1] + [seen[-1]._replace(last=more[0].last)] + more[1:]
    return seen + more


def story(seen, count=60):
    """The first `count` pictures of a watch() list for a message: each
    frame (or None) with the milliseconds from the first read to when it was
    first seen."""
    if not seen:
        return "nothing seen"
    t0 = seen[0].first
    return " ".join(f"{sighting.frame}@{round(1000 * (sighting.first - t0))}"
                    for sighting in seen[:count]) + (" ..." if len(seen) > count else "")


def timed_steps(seen):
    """The changes between the frames of a watch() list (pictures that are no
    frame left out), each with the time in which the screen went unread."""
    shown = [sighting for sighting in seen if sighting.frame is not None]
    return [Step(a.frame, b.frame, ring_step(a.frame, b.frame), b.first - a.last)
            for a, b in zip(shown, shown[1:]) if a.frame != b.frame]


def shortest_frame(seen):
    """How long a frame of the run in a watch() list stays on screen at
    least, as far as the reads tell: half the median time for which the
    frames inside the run (neither the first nor the last) were seen. None
    with fewer than three such frames."""
    inner = [sighting.shown_for for sighting in seen[1:-1] if sighting.frame is not None]
    if len(inner) < 3:
        return None
    return statistics.median(inner) / 2


def steps_seen_whole(seen):
    """The steps of a watch() list that the program made in one go: those
    between two reads so close together that no frame of the run could have
    been up in between unseen. Where the reads lie further apart (the test
    itself got no processor time for a while), a step of several frames may
    be frames that the screen showed and the test missed, and it is left
    out. None when the run tells no frame time (too few frames seen)."""
    frame_time = shortest_frame(seen)
    if frame_time is None:
        return None
    return [step for step in timed_steps(seen) if step.unseen < frame_time]


def ring_steps(frames):
    """The ring steps between consecutive different frames of a list."""
    return [ring_step(a, b) for a, b in zip(frames, frames[1:]) if a != b]


def summary(pace):
    """A SessionTestCase.pace() result without its list of frames seen."""
    return {k: v for k, v in pace.items() if k != "seen"}
