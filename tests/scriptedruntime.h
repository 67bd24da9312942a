#pragma once

#include "form1.h"
#include "runtime.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>

#include <functional>
#include <variant>

// A backend that stands in for the event pump in tests: each yield delivers
// the input that a script put there, through the picture area's events, and
// records the frame on screen. The program end and runtime errors unwind to
// the test as exceptions.
namespace script {

struct Key
{
    qint16 code;
};
struct Move
{
    float x;
    float y;
    int button = 0;
    int shift = 0;
};
struct Click
{
};
struct DblClick
{
};
using Input = std::variant<Key, Move, Click, DblClick>;

struct ProgramEnded
{
};
struct RuntimeError
{
    QString message;
};

// The table fill yields 23 times; pass p of the main loop ends with yield 23 + p.
constexpr int kFillYields = 23;
constexpr int afterPass(int pass)
{
    return kFillYields + pass;
}

class ScriptedRuntime : public forms::Runtime
{
public:
    ScriptedRuntime();
    ~ScriptedRuntime() override;

    // Input waiting when yield number `yield` (counted from 1) comes.
    ScriptedRuntime &at(int yield, const QList<Input> &inputs);
    // Called in every yield, after the frame on screen is recorded and before
    // the input is delivered.
    void onYield(std::function<void(int yield)> check) { yieldCheck = std::move(check); }
    // Called after each input that a yield delivers.
    void afterInput(std::function<void(const Input &)> check) { inputCheck = std::move(check); }

    // Runs the form's animation until the program end (true) or until
    // `yields` yields have been recorded (false); the last of them delivers
    // no input.
    bool run(Form1 &form, int yields);

    // Holder number - 1 of the picture on screen at each yield (-1: none).
    QList<int> shownAtYield;
    // The frames shown by passes 1, 2, ... of the main loop.
    QList<int> passFrames() const { return shownAtYield.mid(kFillYields); }
    // Passes of each count of the frame delay.
    QList<qint64> delayPasses;
    // How often the picture area's picture was set.
    int pictureSets = 0;
    // Frame index of a picture: the number of its holder - 1, or -1.
    int frameOf(const forms::IPictureDisp &picture) const;

    void doEvents() override;
    void countedLoop(std::int64_t passes) override;
    [[noreturn]] void end() override;
    [[noreturn]] void raiseError(const QString &message) override;

private:
    struct StopRun
    {
    };

    void deliver(const Input &input);

    forms::Runtime *previous;
    Form1 *form = nullptr;
    int lastYield = 0;
    int yields = 0;
    QMap<int, QList<Input>> inputs;
    QHash<qint64, int> frameOfPicture;
    std::function<void(int)> yieldCheck;
    std::function<void(const Input &)> inputCheck;
};

} // namespace script

Q_DECLARE_METATYPE(script::Input)
