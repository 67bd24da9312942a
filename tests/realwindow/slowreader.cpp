// Preloaded into the program by test_slowreader.py: Qt's X connection reader
// thread then passes the events that it read off the connection together on
// to the event loop one every few milliseconds, as it may on a busy machine
// when the thread loses the processor between two of them.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern "C" xcb_generic_event_t *xcb_poll_for_queued_event(xcb_connection_t *connection)
{
    using Poll = xcb_generic_event_t *(*)(xcb_connection_t *);
    static const auto next = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "xcb_poll_for_queued_event"));
    xcb_generic_event_t *event = next(connection);
    // Only off the main thread: Qt's reader takes the second and later events
    // of what it read at once with this call.
    if (event && syscall(SYS_gettid) != getpid())
        usleep(5000);
    return event;
}
