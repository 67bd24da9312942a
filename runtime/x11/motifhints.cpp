#include "x11/motifhints.h"
#include "x11/connection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace forms {

MotifHints::Values MotifHints::valuesFor(const FormSettings &settings)
{
    // Moving is always offered; resizing only where the form's size is not
    // fixed (see Form), and then there is no border to resize by either.
    quint32 functions = FuncMove;
    quint32 decorations = 0;
    switch (settings.border) {
    case BorderStyle::None:
        functions |= FuncResize;
        break;
    case BorderStyle::FixedSingle:
        decorations |= DecorBorder | DecorTitle;
        break;
    }

    // Each box of the layout brings back its button, when there is a title
    // bar to show it in, and what the button does.
    struct Box
    {
        bool shown;
        quint32 decoration;
        quint32 function;
    };
    const bool titleBar = decorations & DecorTitle;
    for (const Box &box : {Box{settings.controlBox, DecorMenu, FuncClose},
                           Box{settings.minButton, DecorMinimize, FuncMinimize},
                           Box{settings.maxButton, DecorMaximize, FuncMaximize}}) {
        if (!box.shown)
            continue;
        functions |= box.function;
        if (titleBar)
            decorations |= box.decoration;
    }
    return {HintsFunctions | HintsDecorations, functions, decorations, 0, 0};
}

bool MotifHints::available()
{
    return X11Connection() != nullptr;
}

MotifHints::MotifHints(QWidget *form, const Values &values) : form(form), values(values)
{
    xcb_connection_t *c = X11Connection();
    static const char name[] = "_MOTIF_WM_HINTS";
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, false, std::strlen(name), name);
    if (xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
        atom = reply->atom;
        std::free(reply);
    }
    if (!atom)
        return;
    write(form->winId());
    qGuiApp->installNativeEventFilter(this);
}

MotifHints::~MotifHints()
{
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool MotifHints::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !form)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    // The form's window of now: Qt makes a new one when it has to.
    const WId window = form->internalWinId();
    if (notify->atom != atom || !window || notify->window != window)
        return false;
    // Qt writes hints of its own whenever it sets the window's flags. Ours go
    // back only when they differ, so that our own write ends it.
    if (current(window) != values)
        write(window);
    return false;
}

MotifHints::Values MotifHints::current(quint32 window) const
{
    Values found{};
    xcb_connection_t *c = X11Connection();
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, false, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, found.size());
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr)) {
        // Hints of another form, or more than five values, count as different.
        if (reply->type == atom && reply->format == 32 && reply->bytes_after == 0) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            const int length = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < length && i < int(found.size()); ++i)
                found[i] = data[i];
        }
        std::free(reply);
    }
    return found;
}

void MotifHints::write(quint32 window) const
{
    xcb_connection_t *c = X11Connection();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom, atom, 32, values.size(),
                        values.data());
    xcb_flush(c);
}

} // namespace forms
