#pragma once

#include "layout.h"
#include "runtime.h"
#include "x11/motifhints.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace forms {

// A top-level form: fixed client size, a title and a fixed single border with
// no minimise, maximise or close box and no system menu. It raises Activate
// once, when it is first on screen, so that what Activate shows is seen. A
// close request from the window system ends the program.
class Form : public QWidget
{
    Q_OBJECT

public:
    explicit Form(const FormSettings &settings);

    std::function<void()> Activate;

    // The Motif hints the form's window carries on X11, from its layout.
    const MotifHints::Values &motifHintValues() const { return motifValues; }

    // Control access: the form's control of that name, which must exist.
    template <typename Control> Control &control(const QString &name) const
    {
        auto *found = findChild<Control *>(name);
        if (!found)
            RaiseError(QStringLiteral("no control named %1").arg(name));
        return *found;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool activateRaised = false;
    MotifHints::Values motifValues;
    std::unique_ptr<MotifHints> motifHints;
};

} // namespace forms
