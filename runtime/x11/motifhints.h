#pragma once

#include "layout.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <array>

namespace forms {

// The Motif window manager hints (_MOTIF_WM_HINTS) of a form's window on X11.
// A form with a fixed single border and no control box, minimise or maximise
// box gets a title bar with no window menu and no close, minimise or maximise
// button from a window manager that honours these hints (icewm, for one); the
// hints Qt writes for such a window leave the decorations to the window
// manager, which then draws its window menu. They are written before the
// window is first mapped and written again whenever Qt replaces them.
class MotifHints : public QAbstractNativeEventFilter
{
public:
    // The hints in the order of the property: flags, functions, decorations,
    // input mode, status.
    using Values = std::array<quint32, 5>;

    enum : quint32 {
        HintsFunctions = 1u << 0,
        HintsDecorations = 1u << 1,

        FuncResize = 1u << 1,
        FuncMove = 1u << 2,
        FuncMinimize = 1u << 3,
        FuncMaximize = 1u << 4,
        FuncClose = 1u << 5,

        DecorBorder = 1u << 1,
        DecorResizeHandle = 1u << 2,
        DecorTitle = 1u << 3,
        DecorMenu = 1u << 4,
        DecorMinimize = 1u << 5,
        DecorMaximize = 1u << 6,
    };

    // The hints for a form of that stored layout.
    static Values valuesFor(const FormSettings &settings);

    // True where the hints mean something: on Qt's xcb platform.
    static bool available();

    // Writes `values` on the native window of the top-level `form`, which must
    // exist, and keeps them there while this object lives. Only where
    // available().
    MotifHints(QWidget *form, const Values &values);
    ~MotifHints() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    // The hints the window carries now; all zero when it has none.
    Values current(quint32 window) const;
    void write(quint32 window) const;

    QPointer<QWidget> form;
    Values values;
    quint32 atom = 0;
};

} // namespace forms
