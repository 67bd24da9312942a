#pragma once

struct xcb_connection_t;

namespace forms {

// Qt's own connection to the X server; null where the program does not run on
// Qt's X11 (xcb) platform.
xcb_connection_t *X11Connection();

} // namespace forms
