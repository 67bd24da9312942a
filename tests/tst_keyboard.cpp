/*
 * Tests how Form1 handles keys at two levels: a direct HandleKeyPress call per key code, checking
 * the one value written to n, and whole runs under ScriptedRuntime, where keys are queued with
 * at() and passFrames() gives the frame shown on each pass. A move is the change of frame from one
 * pass to the next, folded into −12 to 11 on the ring of 24. Each test builds its own runtime and
 * form, so no state carries over between tests.
 */
#include "form1.h"
#include "scriptedruntime.h"

#include <QTest>

using namespace script;

namespace {

// No mapped key stores 99, so a code the handler ignores leaves n at this value.
constexpr int kUnchanged = 99;

// Where the animation stands before the key: reached by a key after pass 1.
struct Lead
{
    const char *name;
    qint16 key; // 0: none, the start run goes on
};

// The order matches the four columns of moves in keyMovesTheAnimation_data.
constexpr Lead kLeads[] = {
    {"start run", 0},
    {"forward run", '+'},
    {"backward run", '-'},
    {"held", ' '},
};

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void vocabulary_data();
    void vocabulary();
    void keyMovesTheAnimation_data();
    void keyMovesTheAnimation();
    void onlyTheLastKeyOfAYieldCounts();
    void escapeAmongKeysEndsAtOnce();
    void keyDuringTheFillIsOverwrittenByTheStart();
    void keyInHandTurnModeActsUntilTheNextMove();
};

void TestKeyboard::vocabulary_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("stored");

    QTest::newRow("-") << 45 << -1;
    QTest::newRow("+") << 43 << 3;
    QTest::newRow(",") << 44 << 3;
    QTest::newRow("/") << 47 << -2;
    QTest::newRow("*") << 42 << 2;
    QTest::newRow("space") << 32 << 2;
    QTest::newRow(".") << 46 << 2;
    // Letters, digits, control codes, DEL, codes above 127 and the qint16 limits must all leave n
    // untouched.
    for (int code : std::initializer_list<int>{'a', 'A', 'z', 'Z', '0', '9', 13, 8, 9, 0, 127, 160,
                                               255, 256, 0x20ac, -1, -32768, 32767})
        QTest::addRow("code %d", code) << code << kUnchanged;
}

void TestKeyboard::vocabulary()
{
    QFETCH(int, code);
    QFETCH(int, stored);

    ScriptedRuntime runtime;
    Form1 form;
    form.n = kUnchanged;
    form.HandleKeyPress(qint16(code));
    QCOMPARE(form.n, stored);
    // The handler writes n and nothing else.
    QCOMPARE(form.k, 0.0f);
    QCOMPARE(form.l + form.m + form.mm + form.nm + form.n1 + form.m1 + form.mm1, 0);
}

void TestKeyboard::keyMovesTheAnimation_data()
{
    QTest::addColumn<qint16>("lead");
    QTest::addColumn<qint16>("key");
    QTest::addColumn<int>("move");     // of the pass that applies the key
    QTest::addColumn<int>("thenEach"); // move of every later pass

    struct Row
    {
        qint16 key;
        int moves[4]; // start run, forward run, backward run, held
        int then;
    };
    // Reading the '/' row: it moves one frame back when it meets the start run or a held
    // animation, but stops a forward or backward run without moving; every later pass then moves
    // 0.
    const Row rows[] = {
        {'-', {-2, -2, -2, -2}, -1}, {'+', {2, 2, 2, 2}, 1}, {',', {2, 2, 2, 2}, 1},
        {'/', {-1, 0, 0, -1}, 0},    {'*', {1, 0, 0, 1}, 0}, {' ', {1, 0, 0, 1}, 0},
        {'.', {1, 0, 0, 1}, 0},
    };
    for (const Row &row : rows) {
        for (int column = 0; column < 4; ++column) {
            QTest::addRow("'%c' in the %s", char(row.key), kLeads[column].name)
                << kLeads[column].key << row.key << row.moves[column] << row.then;
        }
    }
}

void TestKeyboard::keyMovesTheAnimation()
{
    QFETCH(qint16, lead);
    QFETCH(qint16, key);
    QFETCH(int, move);
    QFETCH(int, thenEach);

    ScriptedRuntime runtime;
    Form1 form;
    if (lead)
        runtime.at(afterPass(1), {Key{lead}});
    // The key queued after pass 6 is expected to show in the move of pass 7.
    runtime.at(afterPass(6), {Key{key}});
    runtime.run(form, afterPass(10));
    const QList<int> frames = runtime.passFrames();
    auto moveOfPass = [&](int pass) {
        // Frame 5 then 3 gives (3 − 5 + 36) % 24 − 12 = 10 − 12 = −2; frame 23 then 0 gives 13 −
        // 12 = 1.
        return (frames[pass - 1] - frames[pass - 2] + 36) % 24 - 12;
    };
    QCOMPARE(moveOfPass(7), move);
    for (int pass = 8; pass <= 10; ++pass)
        QCOMPARE(moveOfPass(pass), thenEach);
}

void TestKeyboard::onlyTheLastKeyOfAYieldCounts()
{
    ScriptedRuntime runtime;
    Form1 form;
    // 'q' leaves n unchanged, so '/' is the last key that counts: the start run steps back from 4
    // to 3 and then holds, and the '-' and '+' leave no trace.
    runtime.at(afterPass(4), {Key{'-'}, Key{'+'}, Key{'x'}, Key{'/'}, Key{'q'}});
    runtime.run(form, afterPass(7));
    QCOMPARE(runtime.passFrames().mid(3), (QList<int>{4, 3, 3, 3}));
}

void TestKeyboard::escapeAmongKeysEndsAtOnce()
{
    ScriptedRuntime runtime;
    Form1 form;
    runtime.at(afterPass(2), {Key{'+'}, Key{27}, Key{'-'}});
    runtime.at(afterPass(3), {Key{'/'}});
    QVERIFY(runtime.run(form, afterPass(10)));
    // 3 is what '+' stores, so the '-' after escape was never handled, and the '/' after pass 3
    // never arrives.
    QCOMPARE(form.n, 3);
    QCOMPARE(runtime.passFrames(), (QList<int>{1, 2}));
}

void TestKeyboard::keyDuringTheFillIsOverwrittenByTheStart()
{
    ScriptedRuntime runtime;
    Form1 form;
    // These are raw yield numbers, not afterPass(); the test expects keys at yields 4 and 20 to
    // leave the start run's frames 1 to 4 untouched.
    runtime.at(4, {Key{'-'}});
    runtime.at(20, {Key{'/'}});
    runtime.run(form, afterPass(4));
    QCOMPARE(runtime.passFrames(), (QList<int>{1, 2, 3, 4}));
}

void TestKeyboard::keyInHandTurnModeActsUntilTheNextMove()
{
    ScriptedRuntime runtime;
    Form1 form;
    runtime.at(afterPass(2), {Click{}, Key{'-'}});
    runtime.at(afterPass(5), {Move{1.0f, 3.0f}});
    // From pass 2 the frames are 2, then 0 (a move of −2, as for '-' in the table), then one back
    // per pass to 22, where the move after pass 5 stops the run.
    runtime.run(form, afterPass(8));
    // "-" runs backwards in hand-turn mode too; the next move only stops the run.
    QCOMPARE(runtime.passFrames().mid(1), (QList<int>{2, 0, 23, 22, 22, 22, 22}));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
