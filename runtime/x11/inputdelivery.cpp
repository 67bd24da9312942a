#include "x11/inputdelivery.h"
#include "x11/connection.h"
#include "yieldstep.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMouseEvent>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

namespace forms {

namespace {

// A pointer motion as the X server reported it: server time and position on
// the root window, in device pixels.
struct Motion
{
    quint32 time;
    int rootX;
    int rootY;
};

// Logs every pointer motion that the X server reports to this program, in
// the order of arrival, as Qt reads it off the connection and before Qt turns
// it into a mouse move. A mouse move that Qt delivers is a reported one when
// it matches the oldest logged motion that has the same time and position;
// the motions logged before that one were never delivered and go too.
//
// It also marks how far the events read off the connection have been handled:
// a client message that the program sends to a window of its own comes back
// behind every event that the X server sent before it.
class X11MotionLog : public QAbstractNativeEventFilter
{
public:
    explicit X11MotionLog(xcb_connection_t *connection);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    bool take(quint32 time, QPointF nativePosition);
    void handleSentEvents();

private:
    void log(Motion motion);

    xcb_connection_t *connection;
    // An unmapped input-only window that the marks are sent to.
    xcb_window_t markWindow;
    quint32 marksSent = 0;
    // The step that waits for the last mark sent, while it runs.
    YieldStep *waitingForMark = nullptr;

    // Major opcode of the XInput extension, whose generic events carry the
    // pointer motions when Qt takes its input through XInput 2; -1 without it.
    int inputOpcode = -1;
    std::deque<Motion> motions;
};

// Motions that Qt never turns into a move (pointer-emulated or tablet
// motions) stay in the log until a later move is delivered; this bounds the
// log should none follow for a long time.
constexpr std::size_t kMaxLogged = 4096;

std::unique_ptr<X11MotionLog> x11Log;

// Whole device pixels of a 16.16 fixed-point coordinate, as Qt takes them.
int fixedToInt(xcb_input_fp1616_t value)
{
    return value / 0x10000;
}

X11MotionLog::X11MotionLog(xcb_connection_t *connection)
    : connection(connection), markWindow(xcb_generate_id(connection))
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, markWindow, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);

    static const char kName[] = "XInputExtension";
    const xcb_query_extension_cookie_t cookie =
        xcb_query_extension(connection, std::strlen(kName), kName);
    if (xcb_query_extension_reply_t *reply =
            xcb_query_extension_reply(connection, cookie, nullptr)) {
        if (reply->present)
            inputOpcode = reply->major_opcode;
        std::free(reply);
    }
}

bool X11MotionLog::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const int type = event->response_type & ~0x80;
    if (type == XCB_MOTION_NOTIFY) {
        const auto *motion = static_cast<const xcb_motion_notify_event_t *>(message);
        log({motion->time, motion->root_x, motion->root_y});
    } else if (type == XCB_GE_GENERIC && inputOpcode >= 0) {
        const auto *generic = static_cast<const xcb_ge_generic_event_t *>(message);
        if (generic->extension == inputOpcode && generic->event_type == XCB_INPUT_MOTION) {
            const auto *motion = static_cast<const xcb_input_motion_event_t *>(message);
            log({motion->time, fixedToInt(motion->root_x), fixedToInt(motion->root_y)});
        }
    } else if (type == XCB_CLIENT_MESSAGE) {
        const auto *mark = static_cast<const xcb_client_message_event_t *>(message);
        if (mark->window == markWindow) {
            if (waitingForMark && mark->data.data32[0] == marksSent)
                waitingForMark->finish();
            return true; // the program's own, not for Qt
        }
    }
    return false; // Qt handles every other event as usual
}

void X11MotionLog::log(Motion motion)
{
    if (motions.size() == kMaxLogged)
        motions.pop_front();
    motions.push_back(motion);
}

bool X11MotionLog::take(quint32 time, QPointF nativePosition)
{
    for (auto motion = motions.begin(); motion != motions.end(); ++motion) {
        if (motion->time == time && std::abs(motion->rootX - nativePosition.x()) <= 1 &&
            std::abs(motion->rootY - nativePosition.y()) <= 1) {
            motions.erase(motions.begin(), std::next(motion));
            return true;
        }
    }
    return false;
}

// Qt reads the connection on a thread of its own and passes the events on to
// the event loop one at a time: a yield can come between two events that
// arrived together (a move and a key queued while the program was busy) and
// handle the first alone, so that they take effect in two frames.
void X11MotionLog::handleSentEvents()
{
    HandleWaitingEvents();
    xcb_client_message_event_t mark = {};
    mark.response_type = XCB_CLIENT_MESSAGE;
    mark.format = 32;
    mark.window = markWindow;
    mark.data.data32[0] = ++marksSent;
    xcb_send_event(connection, false, markWindow, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&mark));
    xcb_flush(connection);
    YieldStep step;
    waitingForMark = &step;
    step.run();
    waitingForMark = nullptr;
}

} // namespace

void PrepareInputDelivery()
{
    xcb_connection_t *connection = X11Connection();
    if (!connection)
        return;
    // Qt's X11 backend turns this on while the application object is created:
    // of several pointer moves waiting at once it then delivers only the last,
    // and drops a move that a later one follows even across key presses and
    // clicks. Every move is to be handled, in order.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);

    x11Log = std::make_unique<X11MotionLog>(connection);
    qApp->installNativeEventFilter(x11Log.get());
}

bool IsReportedMove(const QMouseEvent &event, qreal devicePixelRatio)
{
    if (!x11Log)
        return true;
    return x11Log->take(static_cast<quint32>(event.timestamp()),
                        event.globalPosition() * devicePixelRatio);
}

bool HandleSentEvents()
{
    if (!x11Log)
        return false;
    x11Log->handleSentEvents();
    return true;
}

} // namespace forms
