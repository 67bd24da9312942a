/*
 * Turns stored form settings into window flags and a client size in pixels. On the first show it
 * attaches the Motif hints and watches the native window for its first real expose. It then raises
 * Activate once, queued, and a close request from the window system ends the program.
 */
#include "form.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QWindow>

namespace forms {

namespace {

Qt::WindowFlags flagsFor(const FormSettings &settings)
{
    // CustomizeWindowHint shows only the buttons added here; the title is always kept.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (settings.controlBox)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (settings.minButton)
        flags |= Qt::WindowMinimizeButtonHint;
    if (settings.maxButton)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

} // namespace

Form::Form(const FormSettings &settings) : motifValues(MotifHints::valuesFor(settings))
{
    setWindowTitle(QString::fromUtf8(settings.caption));
    setWindowFlags(flagsFor(settings));
    // Twips to pixels: 15270 / 15 = 1018 and 11040 / 15 = 736.
    const QSize client(pixels(settings.clientWidth), pixels(settings.clientHeight));
    // FixedSingle fixes the size, so the window cannot be resized.
    if (settings.border == BorderStyle::FixedSingle)
        setFixedSize(client);
    else
        resize(client);
}

void Form::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The native window exists now and is not mapped yet, so the window
    // manager has the hints from the start.
    if (!motifHints && MotifHints::available())
        motifHints = std::make_unique<MotifHints>(this, motifValues);
    if (!activateRaised && windowHandle())
        windowHandle()->installEventFilter(this);
}

bool Form::eventFilter(QObject *watched, QEvent *event)
{
    if (!activateRaised && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        // Set and the filter removed before queueing, so later exposes cannot raise Activate
        // again.
        activateRaised = true;
        watched->removeEventFilter(this);
        // After the expose has been handled: the handler may never return.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (Activate)
                    Activate();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void Form::closeEvent(QCloseEvent *event)
{
    // The close is accepted, and the program ends through End.
    event->accept();
    End();
}

} // namespace forms
