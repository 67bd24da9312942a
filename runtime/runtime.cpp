#include "runtime.h"
#include "x11/inputdelivery.h"
#include "yieldstep.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace forms {

namespace {

// One pass is a short chain of dependent multiply-adds behind a compiler
// barrier, about 50 ns here: a count of 1000000 then holds a frame for about
// 50 ms, so the mechanism is seen to turn at some 20 frames a second.
constexpr int kRoundsPerPass = 44;

QtRuntime qtRuntime;
Runtime *current = &qtRuntime;

} // namespace

void QtRuntime::doEvents()
{
    // Handles what is waiting, painting included, then pushes the drawing out
    // to the window system and waits until it has taken it: requests to the
    // display are otherwise sent only when an event loop goes to sleep, which
    // this program's loop never does. On X11 the events waiting are all those
    // that the X server has sent so far: input that waits together is handled
    // in the same yield. Should Qt ask the event loop to end meanwhile, the
    // program ends with the status asked for (see YieldStep).
    if (!HandleSentEvents()) {
        HandleWaitingEvents();
        QGuiApplication::sync();
    }
}

void QtRuntime::countedLoop(std::int64_t passes)
{
    RunPasses(passes);
}

void QtRuntime::end()
{
    ExitProgram(EXIT_SUCCESS);
}

void QtRuntime::raiseError(const QString &message)
{
    ExitWithMessage(QStringLiteral("run-time error: ") + message);
}

Runtime &runtime()
{
    return *current;
}

Runtime *setRuntime(Runtime *backend)
{
    Runtime *previous = current;
    current = backend ? backend : &qtRuntime;
    return previous;
}

void End()
{
    runtime().end();
    std::abort(); // a backend's end never comes back
}

void RaiseError(const QString &message)
{
    runtime().raiseError(message);
    std::abort();
}

void ExitProgram(int status)
{
    std::fflush(stdout);
    std::_Exit(status);
}

void ExitWithMessage(const QString &message)
{
    std::fprintf(stderr, "morvax: %s\n", qUtf8Printable(message));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

QString Chr(qint16 code)
{
    return QString(QChar(static_cast<char16_t>(code)));
}

void RunPasses(std::int64_t passes)
{
    std::uint64_t x = 1;
    for (std::int64_t pass = 0; pass < passes; ++pass) {
        for (int round = 0; round < kRoundsPerPass; ++round) {
            x = x * 6364136223846793005u + 1442695040888963407u;
            asm volatile("" : "+r"(x));
        }
    }
}

} // namespace forms
