#include "program.h"

namespace forms {

void PrepareEventLoop()
{
    // A yield made from inside a handler of GLib's main loop does not reach
    // the event sources that are dispatching that handler; the Unix dispatcher
    // handles every source on every call.
    qputenv("QT_NO_GLIB", "1");
}

} // namespace forms
