/*
 * Checks how pointer input drives the animation. Outside hand-turn mode a move sets only the pace
 * k, and each pass's frame delay is counted from k. A click toggles hand-turn mode, where a move
 * steps one frame forward or back by comparing its Y with the last hand-turn Y. Each test builds a
 * ScriptedRuntime before its Form1, queues inputs after given passes and runs to a pass bound. It
 * then compares the frames shown after each pass, the delay counts and the form's fields with
 * sequences worked out by hand.
 */
#include "form1.h"
#include "scriptedruntime.h"

#include <QTest>

#include <limits>

using namespace script;

namespace {

// The single-precision value nearest to the exact product X x 10 x Y.
float nearestPace(float x, float y)
{
    // Both factors are widened before multiplying, so the product is rounded to float only once;
    // the test compares k exactly against this value.
    return static_cast<float>(static_cast<long double>(x) * 10 * static_cast<long double>(y));
}

// Input after pass p of the main loop; a negative p falls in the table fill.
using Script = QList<QPair<int, QList<Input>>>;

// Each pass number goes through afterPass, so an entry for pass 3 is handled in the yield after
// the third pass of the main loop, and the inputs of one entry arrive together in that yield.
void schedule(ScriptedRuntime &runtime, const Script &script)
{
    for (const auto &[pass, inputs] : script)
        runtime.at(afterPass(pass), inputs);
}

} // namespace

class TestMouse : public QObject
{
    Q_OBJECT

private slots:
    void paceFromThePointer_data();
    void paceFromThePointer();
    void paceTakesEffectFromTheNextFrameDelay();
    void paceThatCannotBeFormedIsAnError_data();
    void paceThatCannotBeFormedIsAnError();
    void handTurning_data();
    void handTurning();
    void clickTogglesAndRestores();
};

void TestMouse::paceFromThePointer_data()
{
    QTest::addColumn<QPoint>("inner"); // pixel of the inner area; outside it while dragging
    QTest::addColumn<float>("approximately");
    // The expected frame delay, in passes, for the pace formed from the pixel.
    QTest::addColumn<qint64>("passes");

    // A zero coordinate gives a zero pace, which still waits one pass.
    QTest::newRow("top edge") << QPoint(500, 0) << 0.0f << qint64(1);
    QTest::newRow("left edge") << QPoint(0, 700) << 0.0f << qint64(1);
    // Expected delays are floor(k) + 1 for a pace of zero or more, so 4257.2 gives 4258, and 0 for
    // a negative pace, such as -68.8 when dragged left.
    QTest::newRow("bottom-right shown pixel") << QPoint(1013, 733) << 4257.2f << qint64(4258);
    QTest::newRow("bottom-right inner pixel") << QPoint(1013, 763) << 4431.4f << qint64(4432);
    QTest::newRow("rounded once, not step by step") << QPoint(1, 5) << 0.0286666f << qint64(1);
    QTest::newRow("dragged left") << QPoint(-30, 400) << -68.8f << qint64(0);
    QTest::newRow("dragged above") << QPoint(300, -3) << -5.159f << qint64(0);
    // Both coordinates are negative, so the product is positive again and the delay is
    // floor(0.5161) + 1 = 1.
    QTest::newRow("dragged left and above") << QPoint(-30, -3) << 0.5161f << qint64(1);
    QTest::newRow("dragged right and below") << QPoint(1200, 900) << 6191.99f << qint64(6192);
}

void TestMouse::paceFromThePointer()
{
    QFETCH(QPoint, inner);
    QFETCH(float, approximately);
    QFETCH(qint64, passes);

    ScriptedRuntime runtime;
    Form1 form;
    const float x = form.Picture1.scaleX(inner.x());
    const float y = form.Picture1.scaleY(inner.y());
    // A fresh form is not in hand-turn mode, so this move only forms the pace.
    form.HandleMouseMove(1, 0, x, y);

    QCOMPARE(form.k, nearestPace(x, y));
    QVERIFY2(qAbs(form.k - approximately) <= qAbs(approximately) * 1e-3f,
             qPrintable(QString::number(form.k)));
    QCOMPARE(Form1::FrameDelayPasses(form.k), passes);
    // The pace alone: no step command, no hand turning.
    QCOMPARE(form.n, 0);
    QCOMPARE(form.yyy, 0.0f);
}

void TestMouse::paceTakesEffectFromTheNextFrameDelay()
{
    ScriptedRuntime runtime;
    Form1 form;
    runtime.at(afterPass(2), {Move{1.0f, 2.0f}, Move{2.0f, 2.5f}});
    runtime.at(afterPass(4), {Move{3.0f, 0.0f}});
    runtime.run(form, afterPass(6));
    // Each pass records the delay for the pace current at that pass. Before any move the delay is
    // 1000001. Of the two moves after pass 2 only the last counts: 2 x 10 x 2.5 = 50 gives 51 for
    // passes 3 and 4. Then 3 x 10 x 0 = 0 gives 1 for passes 5 and 6.
    QCOMPARE(runtime.delayPasses, (QList<qint64>{1000001, 1000001, 51, 51, 1, 1}));
    // The pace does not move the animation.
    QCOMPARE(runtime.passFrames(), (QList<int>{1, 2, 3, 4, 5, 6}));
}

void TestMouse::paceThatCannotBeFormedIsAnError_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");

    // 3e38 x 10 x 2 is finite as a long double but exceeds the largest float.
    QTest::newRow("overflow") << 3e38f << 2.0f;
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 1.0f;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 1.0f;
    // Infinity times zero yields NaN rather than a large value, yet it must report an overflow
    // too.
    QTest::newRow("infinity times zero") << std::numeric_limits<float>::infinity() << 0.0f;
}

void TestMouse::paceThatCannotBeFormedIsAnError()
{
    QFETCH(float, x);
    QFETCH(float, y);

    ScriptedRuntime runtime;
    Form1 form;
    // The preset pace shows, after the error, that k kept its old value.
    form.k = 1234.5f;
    try {
        form.HandleMouseMove(0, 0, x, y);
        QFAIL("no runtime error");
    } catch (const RuntimeError &error) {
        QVERIFY2(error.message.contains(QLatin1String("overflow")), qPrintable(error.message));
    }
    QCOMPARE(form.k, 1234.5f);
}

void TestMouse::handTurning_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("fromPass");
    QTest::addColumn<QList<int>>("frames");

    // The last Y starts at 0. A move at Y 5 is not below it, so the step goes forward on pass 4
    // and the frame then holds.
    QTest::newRow("first move compares with Y 0")
        << Script{{2, {Click{}}}, {3, {Move{4.0f, 5.0f}}}} << 3 << QList<int>{3, 4, 4, 4};
    QTest::newRow("level moves step forwards") << Script{{1, {Click{}}},
                                                         {2, {Move{1.0f, 5.0f}}},
                                                         {3, {Move{2.0f, 5.0f}}},
                                                         {4, {Move{3.0f, 5.0f}}}}
                                               << 2 << QList<int>{2, 3, 4, 5, 5};
    // Only the last move of a yield decides. Y 5 against 0 would step forward, but Y 2 against 5
    // replaces it with one step back.
    QTest::newRow("down then up in one yield steps back once")
        << Script{{1, {Click{}}}, {3, {Move{1.0f, 5.0f}, Move{1.0f, 2.0f}}}} << 3
        << QList<int>{3, 2, 2};
    QTest::newRow("two moves down in one yield step forward once")
        << Script{{1, {Click{}}}, {3, {Move{1.0f, 5.0f}, Move{1.0f, 6.0f}}}} << 3
        << QList<int>{3, 4, 4};
    // Space queues one forward step, which the click saves. Pass 2 takes it, and then Y 9, 8 and
    // 7.5 give forward, back, back.
    QTest::newRow("moves up step back, one frame a move") << Script{{1, {Key{' '}, Click{}}},
                                                                    {2, {Move{1.0f, 9.0f}}},
                                                                    {3, {Move{1.0f, 8.0f}}},
                                                                    {4, {Move{1.0f, 7.5f}}}}
                                                          << 2 << QList<int>{2, 3, 2, 1, 1};
    // The move to Y 20 comes outside hand-turn mode and only sets the pace. Y 7 after re-entering
    // is therefore compared with 10, and the frame steps back from 6 to 5.
    QTest::newRow("re-entering compares with the last Y of hand turning")
        << Script{{1, {Click{}}},           {2, {Move{1.0f, 10.0f}}}, {3, {Click{}}},
                  {4, {Move{1.0f, 20.0f}}}, {5, {Click{}}},           {6, {Move{1.0f, 7.0f}}}}
        << 3 << QList<int>{3, 4, 5, 6, 5, 5};
    // '+' leaves a forward run with its flag mm set. A hand-turn step taken while a run flag is
    // set moves no frame and clears the run, so frame 5 holds.
    QTest::newRow("a move after run forwards only stops the run")
        << Script{{1, {Key{'+'}}}, {3, {Click{}}}, {4, {Move{1.0f, 1.0f}}}} << 4
        << QList<int>{5, 5, 5};
    // '.' leaves the animation held at frame 2 and the click keeps that; the move then steps to 3
    // on the next pass.
    QTest::newRow("a move when held steps at once")
        << Script{{1, {Key{'.'}}}, {3, {Click{}}}, {4, {Move{1.0f, 1.0f}}}} << 4
        << QList<int>{2, 3, 3};
    // The main loop's start state replaces the command queued during the fill, but keeps the mode
    // and the last Y of 8. Y 6 after pass 3 therefore steps back.
    QTest::newRow("hand turning during the fill leaves its Y")
        << Script{{-20, {Click{}}}, {-19, {Move{1.0f, 8.0f}}}, {3, {Move{1.0f, 6.0f}}}} << 1
        << QList<int>{1, 2, 3, 2, 2};
}

void TestMouse::handTurning()
{
    QFETCH(Script, script);
    QFETCH(int, fromPass);
    QFETCH(QList<int>, frames);

    ScriptedRuntime runtime;
    Form1 form;
    schedule(runtime, script);
    // passFrames()[0] is the frame after pass 1, hence the fromPass - 1 offset. The run stops once
    // every expected frame has been shown.
    runtime.run(form, afterPass(fromPass - 1 + int(frames.size())));
    QCOMPARE(runtime.passFrames().mid(fromPass - 1), frames);
}

void TestMouse::clickTogglesAndRestores()
{
    struct Case
    {
        const char *name;
        Script script;
        int fromPass;
        QList<int> frames;
        QList<qint64> delays; // from the same pass on; empty: not checked
        // The expected mode at the end of the run, where 1 is hand-turn mode.
        int nm;
    };
    // A click outside hand-turn mode saves n, m and mm and enters it; a second click restores
    // them, while k and the last Y keep what hand turning set. In the first case the backward
    // run's flag turns the move into a stop at frame 21 with pace 20000. The second click then
    // resumes the run at delay 20001.
    const QList<Case> cases = {
        {"a backward run comes back at the hand-turn pace",
         {{1, {Key{'-'}}}, {3, {Click{}}}, {4, {Move{1.0f, 3.0f}}}, {6, {Click{}}}},
         2,
         {23, 22, 21, 21, 21, 20, 19},
         {1000001, 1000001, 1000001, 20001, 20001, 20001, 20001},
         0},
        {"a hold comes back held where hand turning left it",
         {{1, {Key{' '}}},
          {2, {Click{}}},
          {3, {Move{1, 1}}},
          {4, {Move{1, 2}}},
          {5, {Move{1, 3}}},
          {6, {Click{}}}},
         2,
         {2, 2, 3, 4, 5, 5, 5},
         {},
         0},
        {"two clicks in one yield keep the run but not the pace",
         {{3, {Click{}, Move{2.0f, 6.0f}, Click{}}}},
         3,
         {3, 4, 5, 6},
         {1000001, 20001, 20001, 20001},
         0},
        {"an odd number of clicks in the fill starts in hand-turn mode",
         {{-20, {Click{}}}, {-10, {Click{}}}, {-5, {Click{}}}, {3, {Move{1.0f, 4.0f}}}},
         1,
         {1, 2, 3, 4, 4},
         {1000001, 1000001, 1000001, 20001, 20001},
         1},
        {"an even number of clicks in the fill starts in normal mode",
         {{-20, {Click{}}}, {-10, {Click{}}}, {3, {Move{1.0f, 4.0f}}}},
         1,
         {1, 2, 3, 4, 5},
         {1000001, 1000001, 1000001, 41, 41},
         0},
        {"a key saved in the fill comes back on leaving",
         {{-21, {Key{'-'}}}, {-20, {Click{}}}, {3, {Click{}}}},
         1,
         {1, 2, 3, 1, 0, 23},
         {},
         0},
        {"leaving a mode entered in the fill holds until a command",
         {{-20, {Click{}}}, {3, {Click{}}}, {6, {Key{'.'}}}},
         1,
         {1, 2, 3, 3, 3, 3, 4, 4},
         {},
         0},
        {"a pending command is saved and applied again on leaving",
         {{2, {Key{'-'}, Click{}}}, {4, {Click{}}}},
         2,
         {2, 0, 23, 21, 20},
         {},
         0},
    };
    for (const Case &c : cases) {
        ScriptedRuntime runtime;
        Form1 form;
        schedule(runtime, c.script);
        runtime.run(form, afterPass(c.fromPass - 1 + int(c.frames.size())));
        // Frames and delays are read from the first pass the case names on.
        QVERIFY2(runtime.passFrames().mid(c.fromPass - 1) == c.frames, c.name);
        if (!c.delays.isEmpty())
            QVERIFY2(runtime.delayPasses.mid(c.fromPass - 1, c.delays.size()) == c.delays, c.name);
        QVERIFY2(form.nm == c.nm, c.name);
    }

    // A double click ends the program at once, also after its first click.
    ScriptedRuntime runtime;
    Form1 form;
    // Inputs after the double click in the same yield, here '-', are never handled, so n keeps the
    // start command 1 and only two passes show frames.
    runtime.at(afterPass(2), {Click{}, DblClick{}, Key{'-'}});
    // run returns true when the program itself ended.
    QVERIFY(runtime.run(form, afterPass(10)));
    QCOMPARE(runtime.passFrames(), (QList<int>{1, 2}));
    QCOMPARE(form.n, 1);
}

QTEST_MAIN(TestMouse)
#include "tst_mouse.moc"
