#include "yieldstep.h"
#include "runtime.h"

#include <climits>

namespace forms {

namespace {

// What a step's event loop returns when the step is done. Qt asking the event
// loop to end gives its status; when Qt asked before the step began, the
// loop returns -1 at once.
constexpr int kStepDone = INT_MIN;

} // namespace

void YieldStep::run()
{
    const int status = loop.exec();
    if (status != kStepDone)
        ExitProgram(status);
}

void YieldStep::finish()
{
    // Once Qt has asked the loop to end, its status stands.
    if (loop.isRunning())
        loop.exit(kStepDone);
}

void HandleWaitingEvents()
{
    YieldStep step;
    // Sent in the first pass, which then goes on to handle the rest.
    QMetaObject::invokeMethod(
        &step.loop, [&step] { step.finish(); }, Qt::QueuedConnection);
    step.run();
}

} // namespace forms
