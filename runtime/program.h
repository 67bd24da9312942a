#pragma once

#include "inputdelivery.h"

#include <QApplication>

namespace forms {

// Sets up the event loop for a program whose start handler never returns and
// yields to the event pump instead: the plain Unix event dispatcher, which
// handles window-system events in every nested yield.
void PrepareEventLoop();

// Program start: creates the program's one form, shows it and runs the event
// loop, which raises the form's Activate.
template <typename StartupForm> int Run(int argc, char *argv[])
{
    PrepareEventLoop();
    QApplication application(argc, argv);
    PrepareInputDelivery();
    StartupForm form;
    form.show();
    return application.exec();
}

} // namespace forms
