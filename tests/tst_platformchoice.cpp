// The platform choice made before Qt starts: a platform the user names is
// used as named; otherwise X11 wherever an X display is given, Wayland where
// only a Wayland display is, and nothing where there is neither. Qt's own
// -platform and -display options count as it counts them.

#include "x11/platformchoice.h"

#include <QTest>

namespace {

struct Case
{
    const char *name;
    forms::DisplaySettings given; // QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, arguments
    forms::PlatformChoice chosen; // platform ("" for none), picked, on X11 alone, its display
};

const Case kCases[] = {
    {"no display", {"", "", "", {}}, {"", false, false, ""}},
    {"X display", {"", ":1", "", {}}, {"xcb", true, true, ":1"}},
    {"Wayland desktop with Xwayland", {"", ":1", "wayland-0", {}}, {"xcb", true, true, ":1"}},
    {"Wayland display alone", {"", "", "wayland-0", {}}, {"wayland", true, false, ""}},
    {"-display alone", {"", "", "", {"-display", ":5"}}, {"xcb", true, true, ":5"}},
    {"-display over DISPLAY", {"", ":1", "", {"-display", ":5"}}, {"xcb", true, true, ":5"}},
    {"--display", {"", ":1", "wayland-0", {"--display", ":5"}}, {"xcb", true, true, ":5"}},
    {"wayland named beside an X display",
     {"wayland", ":1", "wayland-0", {}},
     {"wayland", false, false, ""}},
    {"offscreen named, no display", {"offscreen", "", "", {}}, {"offscreen", false, false, ""}},
    {"xcb named, no DISPLAY", {"xcb", "", "wayland-0", {}}, {"xcb", false, true, ""}},
    {"xcb named with options", {"xcb:nograb", ":1", "", {}}, {"xcb:nograb", false, true, ":1"}},
    {"XCB named", {"XCB", ":1", "", {}}, {"XCB", false, true, ":1"}},
    {"xcb named with a fallback", {"xcb;wayland", ":1", "", {}}, {"xcb;wayland", false, false, ""}},
    {"-platform over QT_QPA_PLATFORM",
     {"xcb", ":1", "", {"-platform", "offscreen"}},
     {"offscreen", false, false, ""}},
    {"--platform", {"", ":1", "", {"--platform", "wayland"}}, {"wayland", false, false, ""}},
    {"the last -platform",
     {"", ":1", "", {"-platform", "wayland", "-platform", "xcb"}},
     {"xcb", false, true, ":1"}},
    {"-platform xcb with -display",
     {"", "", "wayland-0", {"-display", ":5", "-platform", "xcb"}},
     {"xcb", false, true, ":5"}},
    {"-platform with no value", {"", ":1", "", {"-platform"}}, {"xcb", true, true, ":1"}},
    {"-platform=wayland is no option of Qt's",
     {"", ":1", "", {"-platform=wayland"}},
     {"xcb", true, true, ":1"}},
    {"---platform is no option of Qt's",
     {"", ":1", "", {"---platform", "wayland"}},
     {"xcb", true, true, ":1"}},
};

} // namespace

class TestPlatformChoice : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
};

void TestPlatformChoice::choice_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kCases)); ++i)
        QTest::newRow(kCases[i].name) << i;
}

void TestPlatformChoice::choice()
{
    QFETCH(int, index);
    const Case &c = kCases[index];
    const forms::PlatformChoice choice = forms::ChoosePlatform(c.given);
    QCOMPARE(choice.platform, c.chosen.platform);
    QCOMPARE(choice.picked, c.chosen.picked);
    QCOMPARE(choice.onX11, c.chosen.onX11);
    QCOMPARE(choice.x11Display, c.chosen.x11Display);
}

QTEST_GUILESS_MAIN(TestPlatformChoice)

#include "tst_platformchoice.moc"
