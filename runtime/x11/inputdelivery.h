#pragma once

#include <QtGlobal>

class QMouseEvent;

namespace forms {

// Input reaches the controls as the window system reported it: every pointer
// move that it reported, in order, and no move that the toolkit made up.
// Called once, right after the application object has been created.
void PrepareInputDelivery();

// False only for a mouse move that the window system never reported: on X11,
// Qt makes one up at the new position when a button changes where the last
// event it saw was somewhere else (the pointer came to rest over the window
// without moving in it). On other platforms every move counts. The ratio is
// that of the receiving window's device pixels to its own.
bool IsReportedMove(const QMouseEvent &event, qreal devicePixelRatio);

// On X11: handles what is waiting, painting included, and with it every event
// that the X server has sent to this program up to now, even one that Qt's
// reader thread has not yet passed on to the event loop, and waits until the
// X server has taken the drawing. False, having done nothing, elsewhere.
bool HandleSentEvents();

} // namespace forms
