#include "program.h"

#include "runtime.h"

#include <QList>
#include <QMutex>

#include <utility>

namespace forms {

namespace {

// Qt's command line: the program's name alone. The program takes none, and
// Qt would act on its own options (-qwindowtitle, -geometry, -stylesheet,
// -style, -reverse, -platform, -display ...). The application object keeps
// both for as long as it lives.
char defaultName[] = "morvax";
int qtArgc = 1;
char *qtArgv[] = {defaultName, nullptr};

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
// Messages are held while the application object is created; under heldLock.
bool holding = false;
// The handler in place before; null stands for Qt's own, which writes to
// standard error.
QtMessageHandler previousHandler = nullptr;
QByteArray startingPlatform;

const char *orNull(const QByteArray &text)
{
    return text.isNull() ? nullptr : text.constData();
}

// Hands a message to the handler that was in place before.
void passOn(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (previousHandler)
        previousHandler(type, context, text);
    else
        qt_message_output(type, context, text);
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker locker(&heldLock);
    if (!holding) {
        // Given on another thread as the application object was done, and
        // after the messages held until then.
        locker.unlock();
        passOn(type, context, text);
        return;
    }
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

std::unique_ptr<QApplication> StartApplication(char *programName, const QByteArray &platform)
{
    if (programName && *programName)
        qtArgv[0] = programName;
    startingPlatform = platform;

    QMutexLocker locker(&heldLock);
    holding = true;
    locker.unlock();
    // Qt 6.4 gives its own handler where none was installed; other versions
    // may give null, which puts Qt's own back in turn.
    previousHandler = qInstallMessageHandler(holdMessage);
    auto application = std::make_unique<QApplication>(qtArgc, qtArgv);

    // The application object exists: what Qt says from now on goes where it
    // went before, a fatal error included, after what it said while starting.
    locker.relock();
    holding = false;
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage &message : std::exchange(held, {})) {
        const QMessageLogContext context(orNull(message.file), message.line,
                                         orNull(message.function), orNull(message.category));
        passOn(message.type, context, message.text);
    }
    return application;
}

} // namespace forms
