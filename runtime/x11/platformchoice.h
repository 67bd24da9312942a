#pragma once

#include <QByteArray>

namespace forms {

// What the window system looks like to a program before it has started Qt:
// the variables that name a display or a Qt platform. The program takes no
// command line, so Qt's -platform and -display options name nothing.
struct DisplaySettings
{
    QByteArray qtPlatform;     // QT_QPA_PLATFORM
    QByteArray x11Display;     // DISPLAY
    QByteArray waylandDisplay; // WAYLAND_DISPLAY

    static DisplaySettings current();
};

// The Qt platform the program runs on.
struct PlatformChoice
{
    // As Qt takes it: a plugin name, maybe with options after a colon, or a
    // list to try in turn. Empty when there is no display to show a window on.
    QByteArray platform;
    // The program picked it; otherwise the user named it and it is used as named.
    bool picked = false;
    // The platform is Qt's X11 one alone, on this display (empty: DISPLAY unset).
    bool onX11 = false;
    QByteArray x11Display;
};

// A platform the user names in QT_QPA_PLATFORM is used as named. Otherwise the
// program runs on X11 wherever an X display is given, on a Wayland desktop
// too: it relies on the window manager hints and the X server's own pointer
// motions there. With only a Wayland display it runs on Wayland.
PlatformChoice ChoosePlatform(const DisplaySettings &settings);

// Makes the choice for this program's environment and has Qt use it. When
// there is no display to show the window on, or the X display to run on does
// not open, the program ends with one line on standard error and status 1.
// Called before the application object is created; returns the platform that
// Qt is to start.
QByteArray UsePlatform();

} // namespace forms
