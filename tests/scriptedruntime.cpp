/*
 * Stands in for the event pump while a test drives Form1: constructing it installs it as the
 * runtime, and destroying it restores the previous one. Each DoEvents call the form makes counts a
 * yield, records which holder's picture is shown, and delivers the inputs scripted for that yield
 * number. The run ends by unwinding: end throws ProgramEnded, and the last recorded yield throws
 * StopRun.
 */
#include "scriptedruntime.h"

#include "image.h"

namespace script {

ScriptedRuntime::ScriptedRuntime() : previous(forms::setRuntime(this)) {}

ScriptedRuntime::~ScriptedRuntime()
{
    forms::setRuntime(previous);
}

ScriptedRuntime &ScriptedRuntime::at(int yield, const QList<Input> &list)
{
    inputs[yield].append(list);
    return *this;
}

bool ScriptedRuntime::run(Form1 &target, int yieldsToRecord)
{
    form = &target;
    lastYield = yieldsToRecord;
    // Pictures are matched by cache key, so frameOf maps a shown picture back to its holder:
    // Image1's picture is frame 0, Image24's is frame 23.
    for (int i = 0; i < 24; ++i) {
        const auto &holder = form->control<forms::Image>(QStringLiteral("Image%1").arg(i + 1));
        frameOfPicture.insert(holder.Picture().cacheKey(), i);
    }
    const auto connection = QObject::connect(&form->Picture1, &forms::PictureBox::pictureChanged,
                                             [this] { ++pictureSets; });
    bool ended = false;
    try {
        form->StartAnimation();
    } catch (const ProgramEnded &) {
        ended = true;
    } catch (const StopRun &) {
    }
    QObject::disconnect(connection);
    return ended;
}

int ScriptedRuntime::frameOf(const forms::IPictureDisp &picture) const
{
    if (picture.isNull())
        return -1;
    return frameOfPicture.value(picture.cacheKey(), -1);
}

void ScriptedRuntime::doEvents()
{
    ++yields;
    shownAtYield.append(frameOf(form->Picture1.Picture()));
    if (yieldCheck)
        yieldCheck(yields);
    // With yieldsToRecord 30, yield 30 is recorded and then stops the run, so input scripted at
    // yield 30 is never delivered.
    if (yields >= lastYield)
        throw StopRun{};
    for (const Input &input : inputs.value(yields)) {
        deliver(input);
        if (inputCheck)
            inputCheck(input);
    }
}

void ScriptedRuntime::deliver(const Input &input)
{
    forms::PictureBox &picture = form->Picture1;
    if (const auto *key = std::get_if<Key>(&input))
        picture.KeyPress(key->code);
    else if (const auto *move = std::get_if<Move>(&input))
        picture.MouseMove(move->button, move->shift, move->x, move->y);
    else if (std::holds_alternative<Click>(input))
        picture.Click();
    else if (std::holds_alternative<DblClick>(input))
        picture.DblClick();
}

void ScriptedRuntime::countedLoop(std::int64_t passes)
{
    delayPasses.append(passes);
}

void ScriptedRuntime::end()
{
    throw ProgramEnded{};
}

void ScriptedRuntime::raiseError(const QString &message)
{
    throw RuntimeError{message};
}

} // namespace script
