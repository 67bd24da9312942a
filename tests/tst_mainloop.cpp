/*
 * Tests Form1's pass loop at three levels: FrameDelayPasses on its own, a single StepFrameIndex
 * call against a table of starting values for n, m and mm, and whole runs under ScriptedRuntime
 * that queue keys, clicks and moves and read back the frame and the delay of every pass. The last
 * test feeds thousands of random keys from a fixed seed and checks a set of invariants after every
 * yield past the fill.
 */
#include "form1.h"
#include "scriptedruntime.h"

#include <QRandomGenerator>
#include <QTest>

using namespace script;

namespace {

// The three Form1 values that StepFrameIndex reads and leaves; operator== and toString let
// QCOMPARE compare State values and print them.
struct State
{
    int n;
    int m;
    int mm;
};

bool operator==(const State &a, const State &b)
{
    return a.n == b.n && a.m == b.m && a.mm == b.mm;
}

// QTest takes over the string made by qstrdup and frees it.
char *toString(const State &state)
{
    return qstrdup(QByteArray("(n ") + QByteArray::number(state.n) + ", m " +
                   QByteArray::number(state.m) + ", mm " + QByteArray::number(state.mm) + ")");
}

// Moves along the ring of 24, from -12 to 11.
int ringMove(int from, int to)
{
    // Adding 36 = 24 + 12 keeps the sum positive for any from and to in 0–23. From 23 to 0: 13 %
    // 24 − 12 = 1; from 0 to 23: 59 % 24 − 12 = −1.
    return (to - from + 36) % 24 - 12;
}

struct KeysAfterPass
{
    // Each code is queued with its own at(afterPass(pass)) call, in list order.
    int pass;
    QList<qint16> codes;
};

} // namespace

// Needed so that QTest::addColumn and QFETCH can carry these types.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(QList<KeysAfterPass>)

class TestMainLoop : public QObject
{
    Q_OBJECT

private slots:
    void frameDelayPasses_data();
    void frameDelayPasses();
    void passFollowsTheTransitionTable_data();
    void passFollowsTheTransitionTable();
    void firstPassShowsEntryOne_data();
    void firstPassShowsEntryOne();
    void startRunPlaysTheRingWithoutAGap();
    void commandSequences_data();
    void commandSequences();
    void programEndInAYieldStopsTheLoop();
    void invariantsHoldAfterEveryPass();
};

void TestMainLoop::frameDelayPasses_data()
{
    QTest::addColumn<float>("k");
    QTest::addColumn<qint64>("passes");

    // The rows expect the whole part of k plus one for any k ≥ 0, −0.0 included, and 0 for any k
    // below zero: 2.5 gives 3, 0.99999994 gives 1 and −1e-7 gives 0.
    QTest::newRow("start count") << 1000000.0f << qint64(1000001);
    QTest::newRow("hand turning") << 20000.0f << qint64(20001);
    QTest::newRow("bottom-right corner") << 4441.586f << qint64(4442);
    QTest::newRow("zero") << 0.0f << qint64(1);
    QTest::newRow("a half") << 0.5f << qint64(1);
    QTest::newRow("two and a half") << 2.5f << qint64(3);
    QTest::newRow("just under one") << 0.99999994f << qint64(1);
    QTest::newRow("negative zero") << -0.0f << qint64(1);
    QTest::newRow("just below zero") << -1e-7f << qint64(0);
    QTest::newRow("negative") << -250.5f << qint64(0);
}

void TestMainLoop::frameDelayPasses()
{
    QFETCH(float, k);
    QFETCH(qint64, passes);
    QCOMPARE(Form1::FrameDelayPasses(k), passes);
}

void TestMainLoop::passFollowsTheTransitionTable_data()
{
    QTest::addColumn<State>("before");
    QTest::addColumn<int>("command"); // 0: none
    QTest::addColumn<int>("move");
    QTest::addColumn<State>("after");

    struct Row
    {
        const char *name;
        State state;
        // Move and state left for: no command, -1, 3, -2, 2.
        int moves[5];
        State left[5];
    };
    const State backward{1, 1, 0};
    const State forward{1, 0, 1};
    const State held{0, 0, 0};
    // Reading a row: the start run with command −2 moves one frame back and is left held, while a
    // forward run given the same command is left held without moving.
    const Row rows[] = {
        {"start run", {1, 0, 0}, {1, -2, 2, -1, 1}, {{1, 0, 0}, backward, forward, held, held}},
        {"forward run", forward, {1, -2, 2, 0, 0}, {forward, backward, forward, held, held}},
        {"backward run", backward, {-1, -2, 2, 0, 0}, {backward, backward, forward, held, held}},
        {"held", held, {0, -2, 2, -1, 1}, {held, backward, forward, held, held}},
        {"held, never assigned",
         {0, 0, 0},
         {0, -2, 2, -1, 1},
         {held, backward, forward, held, held}},
    };
    // 0 means no command, so n keeps the row's own value.
    const int commands[] = {0, -1, 3, -2, 2};
    for (const Row &row : rows) {
        for (int column = 0; column < 5; ++column) {
            QTest::addRow("%s, command %d", row.name, commands[column])
                << row.state << commands[column] << row.moves[column] << row.left[column];
        }
    }
}

void TestMainLoop::passFollowsTheTransitionTable()
{
    QFETCH(State, before);
    QFETCH(int, command);
    QFETCH(int, move);
    QFETCH(State, after);

    ScriptedRuntime runtime;
    Form1 form;
    // Frames 0 and 23 test the wrap in both directions; the state is reset on each turn because
    // StepFrameIndex changes it.
    for (int from : {0, 1, 10, 22, 23}) {
        form.n = command ? command : before.n;
        form.m = before.m;
        form.mm = before.mm;
        form.l = from;
        form.StepFrameIndex();
        QVERIFY(form.l >= 0 && form.l < 24);
        // ringMove folds the wrap, so a step from 23 to 1 counts as a move of 2.
        QCOMPARE(ringMove(from, form.l), move);
        QCOMPARE((State{form.n, form.m, form.mm}), after);
    }
}

void TestMainLoop::firstPassShowsEntryOne_data()
{
    QTest::addColumn<QList<Input>>("fillInput");

    QTest::newRow("no input") << QList<Input>{};
    QTest::newRow("run backwards") << QList<Input>{Key{'-'}};
    QTest::newRow("hold") << QList<Input>{Key{'/'}};
    QTest::newRow("pace") << QList<Input>{Move{3.0f, 4.0f}};
    QTest::newRow("hand turning") << QList<Input>{Click{}, Move{1.0f, 9.0f}, Move{1.0f, 2.0f}};
    QTest::newRow("key, click and move") << QList<Input>{Key{'-'}, Click{}, Move{1.0f, 2.0f}};
}

void TestMainLoop::firstPassShowsEntryOne()
{
    QFETCH(QList<Input>, fillInput);

    ScriptedRuntime runtime;
    Form1 form;
    // Inputs go at yields 2, 5, 8 and so on, one per slot.
    for (qsizetype i = 0; i < fillInput.size(); ++i)
        runtime.at(int(2 + 3 * i), {fillInput[i]});
    runtime.run(form, afterPass(2));
    // Whatever input arrived, pass 1 shows frame 1.
    QCOMPARE(runtime.passFrames().first(), 1);
    // The start state holds whatever came during the fill.
    QCOMPARE(runtime.delayPasses.first(), qint64(1000001));
}

void TestMainLoop::startRunPlaysTheRingWithoutAGap()
{
    ScriptedRuntime runtime;
    Form1 form;
    runtime.run(form, afterPass(50));
    const QList<int> frames = runtime.passFrames();
    QCOMPARE(frames.size(), 50);
    // Pass p shows p % 24: pass 23 shows 23, pass 24 shows 0 and pass 25 shows 1, with no frame
    // skipped or repeated.
    for (int pass = 1; pass <= 50; ++pass)
        QCOMPARE(frames[pass - 1], pass % 24);
    // Every pass waits 1000001, the FrameDelayPasses value for the start count of 1000000.
    QCOMPARE(runtime.delayPasses, QList<qint64>(50, 1000001));
    // The frame is set on every pass, besides the fill's one show.
    QCOMPARE(runtime.pictureSets, 1 + 50);
}

void TestMainLoop::commandSequences_data()
{
    QTest::addColumn<QList<KeysAfterPass>>("keys");
    QTest::addColumn<int>("fromPass");
    QTest::addColumn<QList<int>>("frames");

    // Reading the first row: with '-' after pass 5, pass 5 shows 5, pass 6 jumps back two to 3,
    // then one back per pass through 0 to 23 and 22.
    QTest::newRow("start run at 5, then run backwards")
        << QList<KeysAfterPass>{{5, {'-'}}} << 5 << QList<int>{5, 3, 2, 1, 0, 23, 22};
    QTest::newRow("forward run at 10, then run forwards again")
        << QList<KeysAfterPass>{{1, {'+'}}, {9, {','}}} << 9 << QList<int>{10, 12, 13, 14};
    QTest::newRow("backward run at 10, then hold twice")
        << QList<KeysAfterPass>{{1, {'-'}}, {15, {'/'}}, {16, {'/'}}} << 15
        << QList<int>{10, 10, 9, 9, 9};
    QTest::newRow("backward run at 10, then step forward twice")
        << QList<KeysAfterPass>{{1, {'-'}}, {15, {' '}}, {16, {'.'}}} << 15
        << QList<int>{10, 10, 11, 11};
    QTest::newRow("start run at 10, step back")
        << QList<KeysAfterPass>{{10, {'/'}}} << 10 << QList<int>{10, 9, 9, 9};
    QTest::newRow("start run at 10, step forward")
        << QList<KeysAfterPass>{{10, {'*'}}} << 10 << QList<int>{10, 11, 11, 11};
    QTest::newRow("start run at 10, run forwards then step back in one yield")
        << QList<KeysAfterPass>{{10, {'+', '/'}}} << 10 << QList<int>{10, 9, 9, 9};
    QTest::newRow("start run at 10, step back then run forwards in one yield")
        << QList<KeysAfterPass>{{10, {'/', '+'}}} << 10 << QList<int>{10, 12, 13, 14};
    QTest::newRow("held at 0, step back")
        << QList<KeysAfterPass>{{23, {' '}}, {24, {'/'}}} << 24 << QList<int>{0, 23, 23};
    QTest::newRow("held at 23, step forward")
        << QList<KeysAfterPass>{{22, {' '}}, {23, {'.'}}} << 23 << QList<int>{23, 0, 0};
}

void TestMainLoop::commandSequences()
{
    QFETCH(QList<KeysAfterPass>, keys);
    QFETCH(int, fromPass);
    QFETCH(QList<int>, frames);

    ScriptedRuntime runtime;
    Form1 form;
    for (const KeysAfterPass &step : keys) {
        for (qint16 code : step.codes)
            runtime.at(afterPass(step.pass), {Key{code}});
    }
    // Runs one pass past the checked span; the mid() offset is fromPass − 1 because
    // passFrames()[0] is pass 1.
    runtime.run(form, afterPass(fromPass + int(frames.size())));
    QCOMPARE(runtime.passFrames().mid(fromPass - 1, frames.size()), frames);
}

void TestMainLoop::programEndInAYieldStopsTheLoop()
{
    ScriptedRuntime runtime;
    Form1 form;
    runtime.at(afterPass(3), {Key{'-'}, Key{27}, Key{'+'}});
    QVERIFY(runtime.run(form, afterPass(100)));
    // The '-' sets n to −1 before the escape, and the '+' after it is never handled; no pass after
    // pass 3 runs or waits.
    QCOMPARE(runtime.passFrames(), (QList<int>{1, 2, 3}));
    QCOMPARE(runtime.delayPasses.size(), 3);
    QCOMPARE(form.n, -1);
}

void TestMainLoop::invariantsHoldAfterEveryPass()
{
    // A fixed seed makes a failure replay the same key stream, and the message prints the seed.
    const quint32 seed = 24061;
    QRandomGenerator random(seed);
    const qint16 keys[] = {'-', '+', ',', '/', '*', ' ', '.', 'a', '0'};
    const int passes = 3000;

    ScriptedRuntime runtime;
    Form1 form;
    for (int pass = 1; pass < passes; ++pass) {
        // Zero to three keys after each of passes 1 to 2999; 'a' and '0' are ignored codes mixed
        // in.
        const int count = random.bounded(4);
        for (int i = 0; i < count; ++i)
            runtime.at(afterPass(pass), {Key{keys[random.bounded(int(std::size(keys)))]}});
    }
    QString broken;
    runtime.onYield([&](int yield) {
        // Checks start after the fill yields and stop at the first break, whose values go into the
        // message.
        if (yield <= kFillYields || !broken.isEmpty())
            return;
        // After every later yield: l in 0–23, m and mm each 0 or 1 and never both 1, n 0 or 1, and
        // m 0 whenever n is 0.
        const bool holds = form.l >= 0 && form.l < 24 && !(form.m == 1 && form.mm == 1) &&
                           (form.m == 0 || form.m == 1) && (form.mm == 0 || form.mm == 1) &&
                           (form.n == 0 || form.n == 1) && (form.n != 0 || form.m == 0);
        if (!holds)
            broken = QStringLiteral("yield %1: l %2, m %3, mm %4, n %5")
                         .arg(yield)
                         .arg(form.l)
                         .arg(form.m)
                         .arg(form.mm)
                         .arg(form.n);
    });
    runtime.run(form, afterPass(passes));
    QVERIFY2(broken.isEmpty(), qPrintable(QStringLiteral("seed %1, %2").arg(seed).arg(broken)));
}

QTEST_MAIN(TestMainLoop)
#include "tst_mainloop.moc"
