// The platform choice made before Qt starts, from the environment alone: a
// platform the user names in QT_QPA_PLATFORM is used as named; otherwise X11
// wherever an X display is given, Wayland where only a Wayland display is,
// and nothing where there is neither.

#include "x11/platformchoice.h"

#include <QTest>

namespace {

struct Case
{
    const char *name;
    forms::DisplaySettings given; // QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY
    forms::PlatformChoice chosen; // platform ("" for none), picked, on X11 alone, its display
};

const Case kCases[] = {
    {"no display", {"", "", ""}, {"", false, false, ""}},
    {"X display", {"", ":1", ""}, {"xcb", true, true, ":1"}},
    {"Wayland desktop with Xwayland", {"", ":1", "wayland-0"}, {"xcb", true, true, ":1"}},
    {"Wayland display alone", {"", "", "wayland-0"}, {"wayland", true, false, ""}},
    {"wayland named beside an X display",
     {"wayland", ":1", "wayland-0"},
     {"wayland", false, false, ""}},
    {"offscreen named, no display", {"offscreen", "", ""}, {"offscreen", false, false, ""}},
    {"offscreen named beside an X display",
     {"offscreen", ":1", ""},
     {"offscreen", false, false, ""}},
    {"xcb named, no DISPLAY", {"xcb", "", "wayland-0"}, {"xcb", false, true, ""}},
    {"xcb named with options", {"xcb:nograb", ":1", ""}, {"xcb:nograb", false, true, ":1"}},
    {"XCB named", {"XCB", ":1", ""}, {"XCB", false, true, ":1"}},
    {"xcb named with a fallback", {"xcb;wayland", ":1", ""}, {"xcb;wayland", false, false, ""}},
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
