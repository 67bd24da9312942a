/*
 * Checks the fill that stores the 24 frame pictures into the frame table, one entry per yield,
 * before the main loop starts. The holders Image1 to Image24 are hidden children of Picture1, and
 * the table entries share their pictures. Entry 0 is stored and shown before the first yield and
 * each yield stores the next, so input handled in a yield meets only the entries stored so far. An
 * end during the fill stops all later stores and the main loop's start state. Reading outside
 * 0..23, or a stored picture that does not decode, raises a RuntimeError.
 */
#include "form1.h"
#include "image.h"
#include "scriptedruntime.h"

#include <QTest>

#include <array>

using namespace script;

namespace {

// Picture() is assigned into the caller's keep, so the returned reference stays valid after return
// and the caller can read keep directly.
const forms::IPictureDisp &holderPicture(const Form1 &form, int number, forms::IPictureDisp &keep)
{
    keep = form.control<forms::Image>(QStringLiteral("Image%1").arg(number)).Picture();
    return keep;
}

// Counts the non-null entries among indices 0..23, the only indices frameTableEntry accepts
// without error.
int storedEntries(const Form1 &form)
{
    int stored = 0;
    for (int i = 0; i < 24; ++i) {
        if (!form.frameTableEntry(i).isNull())
            ++stored;
    }
    return stored;
}

} // namespace

class TestTableFill : public QObject
{
    Q_OBJECT

private slots:
    void holdersKeepTheirFrames();
    void fillStoresOneEntryPerYield();
    void entriesShareTheHoldersPictures();
    void inputBeforeTheFirstYieldIsHandledAfterEntryOne();
    void programEndDuringTheFill_data();
    void programEndDuringTheFill();
    void indexOutsideTheTableIsAnError_data();
    void indexOutsideTheTableIsAnError();
    void undecodablePictureIsAnErrorNamingIt_data();
    void undecodablePictureIsAnErrorNamingIt();
};

void TestTableFill::holdersKeepTheirFrames()
{
    Form1 form;
    for (int number = 1; number <= 24; ++number) {
        const auto &holder = form.control<forms::Image>(QStringLiteral("Image%1").arg(number));
        QCOMPARE(holder.Picture().size(), QSize(1024, 768));
        QCOMPARE(holder.size(), QSize(1024, 768));
        QCOMPARE(holder.pos(), QPoint(0, 0));
        QVERIFY(holder.isHidden());
        QCOMPARE(holder.focusPolicy(), Qt::NoFocus);
        QCOMPARE(holder.parentWidget(), &form.Picture1);
    }
}

void TestTableFill::fillStoresOneEntryPerYield()
{
    ScriptedRuntime runtime;
    Form1 form;
    QList<int> entriesAtYield;
    runtime.onYield([&](int) { entriesAtYield.append(storedEntries(form)); });

    // The fill alone does not end the program, so run returns false.
    QVERIFY(!runtime.run(form, kFillYields));

    // 24 stores: entry i is stored just before yield i; entry 0 is shown
    // before the first yield and stays on screen through the fill.
    QList<int> expectedEntries;
    for (int yield = 1; yield <= kFillYields; ++yield)
        expectedEntries.append(yield + 1);
    QCOMPARE(entriesAtYield, expectedEntries);
    QCOMPARE(runtime.shownAtYield, QList<int>(kFillYields, 0));
    // Only entry 0 was set on screen, so pictureSets stays 1.
    QCOMPARE(runtime.pictureSets, 1);
    QCOMPARE(storedEntries(form), 24);
}

void TestTableFill::entriesShareTheHoldersPictures()
{
    ScriptedRuntime runtime;
    Form1 form;
    runtime.run(form, kFillYields);
    forms::IPictureDisp keep;
    for (int i = 0; i < 24; ++i) {
        const forms::IPictureDisp &entry = form.frameTableEntry(i);
        // An equal cache key means the entry holds the holder's own image.
        QCOMPARE(entry.cacheKey(), holderPicture(form, i + 1, keep).cacheKey());
        // The same pixels, not a copy.
        QCOMPARE(entry.constBits(), keep.constBits());
    }
}

void TestTableFill::inputBeforeTheFirstYieldIsHandledAfterEntryOne()
{
    ScriptedRuntime runtime;
    Form1 form;
    QList<int> commandAtYield;
    // onYield sees the fields before that yield's inputs, so the key handled in yield 1 first
    // shows at yield 2 as -1.
    runtime.onYield([&](int) { commandAtYield.append(form.n); });
    runtime.at(1, {Key{'-'}});
    runtime.run(form, 3);
    QCOMPARE(commandAtYield, (QList<int>{0, -1, -1}));
}

void TestTableFill::programEndDuringTheFill_data()
{
    QTest::addColumn<Input>("input");
    QTest::addColumn<int>("yield");

    QTest::newRow("escape in the first yield") << Input{Key{27}} << 1;
    QTest::newRow("escape in yield 5") << Input{Key{27}} << 5;
    QTest::newRow("double click in yield 12") << Input{DblClick{}} << 12;
    QTest::newRow("double click in the last yield") << Input{DblClick{}} << 23;
}

void TestTableFill::programEndDuringTheFill()
{
    QFETCH(Input, input);
    QFETCH(int, yield);

    ScriptedRuntime runtime;
    Form1 form;
    // '+' comes before the end and leaves n at 3; '/' comes after it and is never handled.
    runtime.at(yield, {Key{'+'}, input, Key{'/'}});
    QVERIFY(runtime.run(form, 100));

    // Nothing runs after the end: no later store, handler, start state or pass.
    QCOMPARE(runtime.shownAtYield.size(), yield);
    // Entry 0 plus one entry for each yield up to the end.
    QCOMPARE(storedEntries(form), yield + 1);
    QCOMPARE(form.n, 3);
    // k stays 0 because the main loop's start pace is never set.
    QCOMPARE(form.k, 0.0f);
    QCOMPARE(runtime.pictureSets, 1);
}

void TestTableFill::indexOutsideTheTableIsAnError_data()
{
    QTest::addColumn<int>("index");
    // Valid indices run 0..23, so -1 and 24 lie just outside and 47 lies further beyond.
    QTest::newRow("-1") << -1;
    QTest::newRow("24") << 24;
    QTest::newRow("47") << 47;
}

void TestTableFill::indexOutsideTheTableIsAnError()
{
    QFETCH(int, index);
    ScriptedRuntime runtime;
    Form1 form;
    try {
        form.frameTableEntry(index);
        QFAIL("read outside the table");
    } catch (const RuntimeError &error) {
        QVERIFY2(error.message.contains(QLatin1String("subscript out of range")),
                 qPrintable(error.message));
    }
}

void TestTableFill::undecodablePictureIsAnErrorNamingIt_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("corrupt") << QStringLiteral(MORVAX_TEST_DATA "/corrupt-frame.jpg");
    QTest::newRow("missing") << QStringLiteral(MORVAX_TEST_DATA "/no-such-frame.jpg");
}

void TestTableFill::undecodablePictureIsAnErrorNamingIt()
{
    QFETCH(QString, source);
    const QByteArray path = source.toUtf8();
    const forms::ImageSettings layout[] = {
        {"Image1", ":/frames/frame00.jpg", 0, 0, 15360, 11520, false},
        {"Image2", path.constData(), 0, 0, 15360, 11520, false},
    };
    // Both a corrupt file and a missing one decode to a null picture.
    QVERIFY(forms::DecodeStoredPicture(source).isNull());

    ScriptedRuntime runtime;
    QWidget container;
    try {
        // Image1 comes from a resource, so the error comes from Image2 and must name both its path
        // and its control name.
        forms::CreateImages(layout, &container);
        QFAIL("an undecodable picture was accepted");
    } catch (const RuntimeError &error) {
        QVERIFY2(error.message.contains(source), qPrintable(error.message));
        QVERIFY2(error.message.contains(QLatin1String("Image2")), qPrintable(error.message));
    }
}

QTEST_MAIN(TestTableFill)
#include "tst_tablefill.moc"
