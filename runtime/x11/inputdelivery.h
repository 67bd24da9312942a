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

} // namespace forms
