// The real backend's ways out of the program: a runtime error reports itself on
// standard error and ends the program with status 1; the program end ends it
// with status 0 and says nothing; Qt asking the event loop to end with a
// status, while the program yields, ends it with that status. Each runs in a child process, this
// test executable started again with the way out to take.

#include "image.h"
#include "runtime.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace {

constexpr char kChildVariable[] = "TST_RUNTIME_WAY_OUT";
const QString kCorruptFrame = QStringLiteral(MORVAX_TEST_DATA "/corrupt-frame.jpg");

// The child's part: takes the way out named in the environment. None of these
// returns; falling through is a failure of its own.
int takeWayOut(int argc, char *argv[], const QByteArray &wayOut)
{
    QApplication application(argc, argv);
    if (wayOut == "error") {
        forms::RaiseError(QStringLiteral("subscript out of range: frame table index 24"));
    } else if (wayOut == "decode") {
        QWidget container;
        const forms::ImageSettings layout[] = {
            {"Image7", MORVAX_TEST_DATA "/corrupt-frame.jpg", 0, 0, 15360, 11520, false},
        };
        forms::CreateImages(layout, &container);
    } else if (wayOut == "end") {
        std::fputs("still buffered at the end\n", stdout);
        forms::End();
    } else if (wayOut.startsWith("exit ")) {
        // Asked while an event is handled in the second yield, as Qt's X11
        // platform asks when its connection breaks.
        const int status = wayOut.mid(5).toInt();
        forms::DoEvents();
        QMetaObject::invokeMethod(
            &application, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
        for (int yield = 0; yield < 100; ++yield)
            forms::DoEvents();
    }
    return 3;
}

struct Outcome
{
    QProcess::ExitStatus exitStatus;
    int exitCode;
    QByteArray out;
    QByteArray err;
};

Outcome runChild(const QString &wayOut)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), wayOut);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(60000))
        child.kill();
    return {child.exitStatus(), child.exitCode(), child.readAllStandardOutput(),
            child.readAllStandardError()};
}

// The last line of a text, without its line end.
QByteArray lastLine(const QByteArray &text)
{
    return text.trimmed().split('\n').last();
}

} // namespace

class TestRuntime : public QObject
{
    Q_OBJECT

private slots:
    void wayOutEndsTheProcess_data();
    void wayOutEndsTheProcess();
};

void TestRuntime::wayOutEndsTheProcess_data()
{
    QTest::addColumn<QString>("wayOut");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("runtime error")
        << QStringLiteral("error") << 1
        << QByteArray("morvax: run-time error: subscript out of range: frame table index 24")
        << QByteArray();
    QTest::newRow("stored picture that does not decode")
        << QStringLiteral("decode") << 1
        << ("morvax: run-time error: cannot decode the picture " + kCorruptFrame.toUtf8() +
            " of Image7")
        << QByteArray();
    QTest::newRow("program end") << QStringLiteral("end") << 0 << QByteArray()
                                 << QByteArray("still buffered at the end\n");
    QTest::newRow("event loop asked to end with 1")
        << QStringLiteral("exit 1") << 1 << QByteArray() << QByteArray();
    QTest::newRow("event loop asked to end with 0")
        << QStringLiteral("exit 0") << 0 << QByteArray() << QByteArray();
}

void TestRuntime::wayOutEndsTheProcess()
{
    QFETCH(QString, wayOut);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, report);
    QFETCH(QByteArray, out);

    const Outcome outcome = runChild(wayOut);
    QCOMPARE(outcome.exitStatus, QProcess::NormalExit);
    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(outcome.out, out);
    if (report.isEmpty()) {
        QVERIFY2(!outcome.err.contains("run-time error"), outcome.err.constData());
    } else {
        // The report is the last thing said, on a line of its own, and said once.
        QVERIFY2(outcome.err.endsWith('\n'), outcome.err.constData());
        QCOMPARE(lastLine(outcome.err), report);
        QCOMPARE(outcome.err.count("run-time error"), 1);
    }
}

int main(int argc, char *argv[])
{
    const QByteArray wayOut = qgetenv(kChildVariable);
    if (!wayOut.isEmpty())
        return takeWayOut(argc, argv, wayOut);
    QCoreApplication application(argc, argv);
    TestRuntime test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runtime.moc"
