#include "x11/platformchoice.h"

#include "runtime.h"

#include <xcb/xcb.h>

namespace forms {

namespace {

// Qt's options that name a platform or an X display, each followed by its
// value. Qt takes them with one dash or two; the last one given counts.
struct DisplayOption
{
    const char *name;
    QByteArray DisplaySettings::*setting;
};

const DisplayOption kDisplayOptions[] = {
    {"-platform", &DisplaySettings::qtPlatform},
    {"-display", &DisplaySettings::x11Display},
};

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

DisplaySettings DisplaySettings::current(int argc, char *argv[])
{
    DisplaySettings settings{
        qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), {}};
    for (int i = 1; i < argc; ++i)
        settings.arguments.append(argv[i]);
    return settings;
}

PlatformChoice ChoosePlatform(const DisplaySettings &settings)
{
    DisplaySettings named = settings;
    const QByteArrayList &arguments = settings.arguments;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const QByteArray option =
            arguments[i].startsWith("--") ? arguments[i].mid(1) : arguments[i];
        for (const DisplayOption &known : kDisplayOptions) {
            if (option == known.name) {
                named.*known.setting = arguments[++i];
                break;
            }
        }
    }

    if (!named.qtPlatform.isEmpty()) {
        const bool onX11 = isX11Alone(named.qtPlatform);
        return {named.qtPlatform, false, onX11, onX11 ? named.x11Display : QByteArray()};
    }
    // Left to itself, Qt 6 runs on Wayland wherever WAYLAND_DISPLAY is set or
    // XDG_SESSION_TYPE is wayland, even with an X display at hand. There the
    // compositor or Qt draws the title bar, with buttons the form does not
    // have, and cuts the title short; the window manager hints and the record
    // of the pointer motions the X server reported do nothing.
    if (!named.x11Display.isEmpty())
        return {"xcb", true, true, named.x11Display};
    // Named outright: Qt would fall back to X11, which has no display here, and
    // some Qt versions try X11 first where XDG_SESSION_TYPE is not set.
    if (!named.waylandDisplay.isEmpty())
        return {"wayland", true, false, {}};
    return {};
}

QByteArray UsePlatform(int argc, char *argv[])
{
    const PlatformChoice choice = ChoosePlatform(DisplaySettings::current(argc, argv));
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
