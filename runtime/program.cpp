#include "program.h"

#include "runtime.h"

#include <QList>
#include <QMutex>

#include <utility>

namespace forms {

namespace {

// A message of Qt's, kept while the application object is created.
struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

QMutex heldLock;
QList<HeldMessage> held;
QByteArray startingPlatform;

const char *orNull(const QByteArray &text)
{
    return text.isNull() ? nullptr : text.constData();
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker locker(&heldLock);
    if (type == QtFatalMsg) {
        // Qt could not start the platform. Its report would end in an abort;
        // one line says it here, with the first thing that went wrong.
        QString report = QStringLiteral("cannot start the Qt platform \"%1\"")
                             .arg(QString::fromLocal8Bit(startingPlatform));
        for (const HeldMessage &message : std::as_const(held)) {
            if (message.type == QtWarningMsg || message.type == QtCriticalMsg) {
                report += QStringLiteral(": ") + message.text.section(u'\n', 0, 0);
                break;
            }
        }
        ExitWithMessage(report);
    }
    held.append({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

void PrepareEventLoop()
{
    // A yield made from inside a handler of GLib's main loop does not reach
    // the event sources that are dispatching that handler; the Unix dispatcher
    // handles every source on every call.
    qputenv("QT_NO_GLIB", "1");
}

std::unique_ptr<QApplication> StartApplication(int &argc, char *argv[], const QByteArray &platform)
{
    startingPlatform = platform;
    const QtMessageHandler passOn = qInstallMessageHandler(holdMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(passOn);

    QMutexLocker locker(&heldLock);
    const QList<HeldMessage> started = std::exchange(held, {});
    locker.unlock();
    for (const HeldMessage &message : started) {
        const QMessageLogContext context(orNull(message.file), message.line,
                                         orNull(message.function), orNull(message.category));
        passOn(message.type, context, message.text);
    }
    return application;
}

} // namespace forms
