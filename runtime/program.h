#pragma once

#include "x11/inputdelivery.h"
#include "x11/platformchoice.h"

#include <QApplication>

#include <memory>

namespace forms {

// Sets up the event loop for a program whose start handler never returns and
// yields to the event pump instead: the plain Unix event dispatcher, which
// handles window-system events in every nested yield.
void PrepareEventLoop();

// Creates the application object on `platform`, the one that UsePlatform
// chose, with `programName` (argv[0]) as Qt's whole command line. Should Qt
// fail to start it, the program ends with one line on standard error and
// status 1 in place of Qt's report and abort; Qt's other messages while it
// starts are passed on once it has, and its later ones go where they went
// before.
std::unique_ptr<QApplication> StartApplication(char *programName, const QByteArray &platform);

// Program start: picks the platform, creates the program's one form, shows it
// and runs the event loop, which raises the form's Activate. The program
// takes no command line: every argument is ignored.
template <typename StartupForm> int Run(int argc, char *argv[])
{
    PrepareEventLoop();
    const QByteArray platform = UsePlatform();
    const std::unique_ptr<QApplication> application =
        StartApplication(argc > 0 ? argv[0] : nullptr, platform);
    PrepareInputDelivery();
    StartupForm form;
    form.show();
    return application->exec();
}

} // namespace forms
