#include "x11/platformchoice.h"

#include "runtime.h"

#include <QByteArrayList>

#include <xcb/xcb.h>

namespace forms {

namespace {

// True for a platform that is Qt's X11 one and nothing else to fall back on.
bool isX11Alone(const QByteArray &platform)
{
    return !platform.contains(';') && platform.split(':').first().toLower() == "xcb";
}

bool x11DisplayOpens(const QByteArray &display)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

} // namespace

DisplaySettings DisplaySettings::current()
{
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY")};
}

PlatformChoice ChoosePlatform(const DisplaySettings &settings)
{
    if (!settings.qtPlatform.isEmpty()) {
        const bool onX11 = isX11Alone(settings.qtPlatform);
        return {settings.qtPlatform, false, onX11, onX11 ? settings.x11Display : QByteArray()};
    }
    // Left to itself, Qt 6 runs on Wayland wherever WAYLAND_DISPLAY is set or
    // XDG_SESSION_TYPE is wayland, even with an X display at hand. There the
    // compositor or Qt draws the title bar, with buttons the form does not
    // have, and cuts the title short; the window manager hints and the record
    // of the pointer motions the X server reported do nothing.
    if (!settings.x11Display.isEmpty())
        return {"xcb", true, true, settings.x11Display};
    // Named outright: Qt would fall back to X11, which has no display here, and
    // some Qt versions try X11 first where XDG_SESSION_TYPE is not set.
    if (!settings.waylandDisplay.isEmpty())
        return {"wayland", true, false, {}};
    return {};
}

QByteArray UsePlatform()
{
    const PlatformChoice choice = ChoosePlatform(DisplaySettings::current());
    if (choice.platform.isEmpty())
        ExitWithMessage(QStringLiteral(
            "no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set"));
    if (choice.onX11) {
        // Qt's own report of a display that does not open ends in an abort.
        if (choice.x11Display.isEmpty())
            ExitWithMessage(
                QStringLiteral("no X display to show the window on: DISPLAY is not set"));
        if (!x11DisplayOpens(choice.x11Display))
            ExitWithMessage(QStringLiteral("cannot open X display \"%1\"")
                                .arg(QString::fromLocal8Bit(choice.x11Display)));
    }
    if (choice.picked)
        qputenv("QT_QPA_PLATFORM", choice.platform);
    return choice.platform;
}

} // namespace forms
