#pragma once

#include <QEventLoop>

namespace forms {

// One step of a yield to the event pump, in an event loop of its own.
//
// Qt may ask the event loop to end with a status (QCoreApplication::exit): its
// X11 platform does so when the connection to the X server breaks. The
// program's loop never goes back to an event loop, so it would not hear that;
// a step does, and then the program ends with that status once the pass of
// the event loop under way is over, before anything more is handled.
class YieldStep
{
public:
    // Handles events, waiting for them when there are none, until finish().
    void run();
    // Ends run() after the pass of the event loop under way.
    void finish();

private:
    friend void HandleWaitingEvents();
    QEventLoop loop;
};

// Handles the events that are waiting, painting included, and returns without
// waiting for more: one pass of the event loop, as a step of its own.
void HandleWaitingEvents();

} // namespace forms
