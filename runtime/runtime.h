#pragma once

#include <QString>

#include <cstdint>

namespace forms {

// What a form relies on from the platform: the event pump, the counted loop,
// runtime errors and the program end. The program runs on the Qt backend; a
// test installs a backend of its own that scripts the events of each yield.
class Runtime
{
public:
    virtual ~Runtime() = default;

    // Handles the events already waiting, redrawing included, and returns
    // without waiting for more.
    virtual void doEvents() = 0;
    // Makes `passes` empty passes of a counted loop, one after another.
    virtual void countedLoop(std::int64_t passes) = 0;
    // Ends the program at once; never returns.
    [[noreturn]] virtual void end() = 0;
    // Reports a runtime error and ends the program; never returns.
    [[noreturn]] virtual void raiseError(const QString &message) = 0;
};

// The backend of the real program: Qt's event loop, a busy counted loop,
// errors on standard error.
class QtRuntime : public Runtime
{
public:
    void doEvents() override;
    void countedLoop(std::int64_t passes) override;
    [[noreturn]] void end() override;
    [[noreturn]] void raiseError(const QString &message) override;
};

Runtime &runtime();
// Puts `backend` in place of the current backend and returns the one replaced.
Runtime *setRuntime(Runtime *backend);

// The statements that forms use.
inline void DoEvents()
{
    runtime().doEvents();
}
inline void CountedLoop(std::int64_t passes)
{
    runtime().countedLoop(passes);
}
[[noreturn]] void End();
[[noreturn]] void RaiseError(const QString &message);

// Ends the program at once with `status`, standard output flushed. Needs no
// application object.
[[noreturn]] void ExitProgram(int status);

// Ends the program with status 1 after `message` on one line of standard
// error, behind the program's name: a runtime error, or a program that cannot
// start for want of a display. Needs no application object.
[[noreturn]] void ExitWithMessage(const QString &message);

// A character code's one-character text: Latin-1 for 0 to 255, the UTF-16
// unit otherwise. Never fails.
QString Chr(qint16 code);

// The processor's work of a counted loop: `passes` passes, each a fixed amount
// of work that is really done, so the time grows in proportion to the count.
// A function of its own, never inlined or cloned, so that profilers and the
// tests find the frame delay's loop under its own name.
[[gnu::noipa]] void RunPasses(std::int64_t passes);

} // namespace forms
