// Long random runs of input against an independent model of the animation.
#include "form1.h"
#include "scriptedruntime.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <optional>

using namespace script;

namespace {

// The model keeps the same fields but moves by the tables of the animation's
// behaviour: what a pass does for each running state and pending command.
struct Model
{
    // The fields mirror Form1's fields of the same names, so fieldsOf prints both alike and their
    // lines can be compared as text.
    int l = 0, m = 0, mm = 0, n = 0, m1 = 0, mm1 = 0, n1 = 0, nm = 0;
    float k = 0, yyy = 0;
    bool ended = false;

    struct Effect
    {
        // The change of frame made by the pass.
        int move;
        int n, m, mm; // left by the pass
    };

    // A pending command: the move depends only on whether a run command set a flag.
    static Effect applyCommand(int command, bool flagged)
    {
        // -1 steps back two frames and leaves a backward run (n 1, m 1). 3 steps forward two
        // frames and leaves a forward run with mm set. -2 and 2 step one frame, or none when a run
        // flag is set, and leave the animation held with n 0.
        switch (command) {
        case -1:
            return {-2, 1, 1, 0};
        case 3:
            return {+2, 1, 0, 1};
        case -2:
            return {flagged ? 0 : -1, 0, 0, 0};
        default: // 2
            return {flagged ? 0 : +1, 0, 0, 0};
        }
    }

    void pass()
    {
        int move = 0;
        if (n == -1 || n == 3 || n == -2 || n == 2) {
            const Effect effect = applyCommand(n, m == 1 || mm == 1);
            move = effect.move;
            n = effect.n;
            m = effect.m;
            mm = effect.mm;
        } else if (n == 1) {
            // A run of n 1 moves backward while m is set and forward otherwise; with n 0 nothing
            // moves.
            move = m == 1 ? -1 : +1;
        }
        // This wraps into 0..23 also for negative sums: from l 1 a move of -2 gives -1 % 24 = -1,
        // and adding 24 gives 23.
        l = ((l + move) % 24 + 24) % 24;
    }

    void key(qint16 code)
    {
        // Keys outside this table, other than 27, leave the model unchanged.
        static const QHash<int, int> commands = {{'-', -1}, {'+', 3}, {',', 3}, {'/', -2},
                                                 {'*', 2},  {' ', 2}, {'.', 2}};
        if (code == 27)
            ended = true;
        else if (commands.contains(code))
            n = commands.value(code);
    }

    void move(float x, float y)
    {
        // In hand-turn mode a move fixes the pace at 20000 and picks the step by comparing Y with
        // the last hand-turn Y, an equal Y counting as forward. Outside that mode a move sets only
        // the pace.
        if (nm == 1) {
            k = 20000;
            n = y < yyy ? -2 : 2;
            yyy = y;
        } else {
            k = static_cast<float>(static_cast<long double>(x) * 10 * static_cast<long double>(y));
        }
    }

    // Entering hand-turn mode saves the command and the run flags, and leaving restores them;
    // neither touches k or yyy.
    void click()
    {
        if (nm == 1) {
            n = n1;
            m = m1;
            mm = mm1;
            nm = 0;
        } else {
            n1 = n;
            m1 = m;
            mm1 = mm;
            nm = 1;
        }
    }

    // Any input other than a key, a move or a click is taken as a double click, which ends the
    // program like escape.
    void input(const Input &input)
    {
        if (const auto *k = std::get_if<Key>(&input))
            key(k->code);
        else if (const auto *mv = std::get_if<Move>(&input))
            move(mv->x, mv->y);
        else if (std::holds_alternative<Click>(input))
            click();
        else
            ended = true;
    }

    // The frame delay in passes: a pace of 1000000 gives 1000001, 20000 gives 20001, and a
    // negative pace gives 0.
    qint64 delayPasses() const { return k < 0 ? 0 : qint64(std::floor(double(k))) + 1; }
};

QString describe(const Input &input)
{
    if (const auto *k = std::get_if<Key>(&input))
        return QStringLiteral("key %1").arg(k->code);
    if (const auto *m = std::get_if<Move>(&input))
        return QStringLiteral("move %1,%2").arg(m->x).arg(m->y);
    return std::holds_alternative<Click>(input) ? QStringLiteral("click")
                                                : QStringLiteral("double click");
}

Input randomInput(QRandomGenerator &random)
{
    // The letters, digit, control codes and 256 sit beside the command keys to check that unmapped
    // keys change nothing.
    static const qint16 keys[] = {'-', '+', ',', '/', '*', ' ', '.', 'a', 'Z', '5', 13, 8, 9, 256};
    // Out of 1000 picks: 450 keys, 400 moves, 145 clicks, 3 escapes and 2 double clicks, so most
    // runs reach their last yield.
    const int pick = random.bounded(1000);
    if (pick < 450)
        return Key{keys[random.bounded(int(std::size(keys)))]};
    if (pick < 850) { // inside the inner area, or dragged outside it; whole Ys repeat often
        const float x = float(-3.0 + random.bounded(21.0));
        // Odd picks give whole Ys from -3 to 32 and even picks fractional Ys, so equal Ys meet
        // often and the equal case of the step choice gets exercised.
        const float y =
            pick % 2 ? float(random.bounded(36) - 3) : float(-3.0 + random.bounded(36.0));
        return Move{x, y};
    }
    if (pick < 995)
        return Click{};
    if (pick < 998)
        return Key{27};
    return DblClick{};
}

// The fields of the form or of the model, in one line.
template <typename Fields> QString fieldsOf(const Fields &f)
{
    return QStringLiteral("l %1 m %2 mm %3 n %4 m1 %5 mm1 %6 n1 %7 nm %8 k %9 yyy %10")
        .arg(f.l)
        .arg(f.m)
        .arg(f.mm)
        .arg(f.n)
        .arg(f.m1)
        .arg(f.mm1)
        .arg(f.n1)
        .arg(f.nm)
        .arg(double(f.k))
        .arg(double(f.yyy));
}

// These are the ranges the form's state must keep after every input: frame 0..23, flags 0 or 1 and
// never both run flags set, commands -2..3, and m set only while n is nonzero.
bool invariantsHold(const Form1 &f)
{
    auto command = [](int v) { return v >= -2 && v <= 3; };
    auto flag = [](int v) { return v == 0 || v == 1; };
    return f.l >= 0 && f.l < 24 && flag(f.m) && flag(f.mm) && !(f.m == 1 && f.mm == 1) &&
           flag(f.m1) && flag(f.mm1) && !(f.m1 == 1 && f.mm1 == 1) && command(f.n) &&
           command(f.n1) && flag(f.nm) && (f.n != 0 || f.m == 0);
}

} // namespace

class TestOracle : public QObject
{
    Q_OBJECT

private slots:
    void randomRunsAgreeWithTheModel();
};

void TestOracle::randomRunsAgreeWithTheModel()
{
    // The seed comes from MORVAX_SEED when set, otherwise from a fixed default. Every failure
    // message names it, so a failing run can be repeated.
    const quint32 seed = qEnvironmentVariableIsSet("MORVAX_SEED")
                             ? quint32(qEnvironmentVariableIntValue("MORVAX_SEED"))
                             : 20261214u;
    QRandomGenerator random(seed);
    const int runs = 3000;

    Form1 form;
    for (int run = 0; run < runs; ++run) {
        // A fresh animation state; the table fill refills the same table.
        form.k = form.yyy = 0;
        form.l = form.m = form.mm = form.n = form.m1 = form.mm1 = form.n1 = form.nm = 0;

        // Every run covers the fill and then 1 to 149 yields of the main loop.
        const int yields = kFillYields + random.bounded(1, 150);
        ScriptedRuntime runtime;
        QMap<int, QList<Input>> script;
        for (int yield = 1; yield < yields; ++yield) {
            if (random.bounded(3) == 0)
                continue; // an empty yield
            const int count = random.bounded(1, 5);
            for (int i = 0; i < count; ++i)
                script[yield].append(randomInput(random));
        }
        // Yield numbers go to runtime.at as they are, not through afterPass, so they count the
        // fill's yields too.
        for (auto it = script.cbegin(); it != script.cend(); ++it)
            runtime.at(it.key(), it.value());

        QString failure;
        // Only the first failure is kept, so the report points at the earliest divergence.
        auto fail = [&](const QString &what) {
            if (failure.isEmpty())
                failure = QStringLiteral("seed %1, run %2: %3").arg(seed).arg(run).arg(what);
        };

        // The model's expectations, yield by yield.
        Model model;
        QList<int> expectedShown;
        QList<qint64> expectedDelays;
        QList<QString> expectedFields;
        // The model builds every expectation before the run. It records each yield's fields before
        // that yield's inputs and stops at the yield where an escape or a double click ends it.
        for (int yield = 1; yield <= yields && !model.ended; ++yield) {
            if (yield == kFillYields + 1) {
                // The main loop starts running forward with a pace of 1000000.
                model.n = 1;
                model.k = 1000000;
            }
            if (yield > kFillYields) {
                model.pass();
                expectedDelays.append(model.delayPasses());
            }
            // Entry 0 stays shown through the fill, so the expected frame there is 0.
            expectedShown.append(yield > kFillYields ? model.l : 0);
            expectedFields.append(fieldsOf(model));
            // The last yield gets no input, matching the script, which fills yields only below
            // yields.
            if (yield == yields)
                break;
            for (const Input &input : script.value(yield)) {
                model.input(input);
                if (model.ended)
                    break;
            }
        }

        runtime.onYield([&](int yield) {
            // Each yield's check happens before its inputs, so the form and the model line up
            // field by field.
            if (yield <= expectedFields.size() && fieldsOf(form) != expectedFields[yield - 1])
                fail(QStringLiteral("yield %1: form %2, model %3")
                         .arg(yield)
                         .arg(fieldsOf(form), expectedFields[yield - 1]));
        });
        runtime.afterInput([&](const Input &input) {
            if (!invariantsHold(form))
                fail(QStringLiteral("after %1: %2").arg(describe(input), fieldsOf(form)));
        });

        // run returns whether the program ended, and this must agree with the model.
        const bool ended = runtime.run(form, yields);
        if (ended != model.ended)
            fail(QStringLiteral("program end %1, model %2").arg(ended).arg(model.ended));
        if (runtime.shownAtYield != expectedShown)
            fail(QStringLiteral("frames shown differ"));
        if (runtime.delayPasses != expectedDelays)
            fail(QStringLiteral("delay counts differ"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

QTEST_MAIN(TestOracle)
#include "tst_oracle.moc"
