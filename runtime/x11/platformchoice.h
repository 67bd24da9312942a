#pragma once

#include <QByteArray>
#include <QByteArrayList>

namespace forms {

// What the window system looks like to a program before it has started Qt:
// the variables that name a display or a Qt platform, and Qt's own command
// line options that do (-platform and -display, also with two dashes).
struct DisplaySettings
{
    QByteArray qtPlatform;     // QT_QPA_PLATFORM
    QByteArray x11Display;     // DISPLAY
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArrayList arguments;  // the command line, without the program's name

    static DisplaySettings current(int argc, char *argv[]);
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

// A platform the user names is used as named. Otherwise the program runs on
// X11 wherever an X display is given, on a Wayland desktop too: it relies on
// the window manager hints and the X server's own pointer motions there. With
// only a Wayland display it runs on Wayland.
PlatformChoice ChoosePlatform(const DisplaySettings &settings);

// Makes the choice for this program's environment and command line and has Qt
// use it. When there is no display to show the window on, or the X display
// to run on does not open, the program ends with one line on standard error
// and status 1. Called before the application object is created; returns
// the platform that Qt is to start.
QByteArray UsePlatform(int argc, char *argv[]);

} // namespace forms
