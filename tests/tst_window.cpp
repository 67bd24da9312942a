/*
 * Tests the main form's window and picture area: the title text, the fixed size and missing
 * title-bar boxes, the X11 Motif hint values, the sunken 2-pixel edge and inner area, the one-time
 * Activate, focus, and the frame drawn from the inner corner. Most tests show a RecordingForm and
 * drive it with QTest mouse and key events. They then check which handler calls reached its
 * counters and lists, with what arguments. Pointer positions are given in inner-area pixels and
 * shifted past the edge by areaPixel.
 */
#include "form1.h"
#include "image.h"

#include <QStyleHints>
#include <QTest>

#include <bit>

namespace {

// A form whose start and input handlers only record what reaches them.
struct RecordingForm
{
    // One MouseMove call, with the arguments as the handler received them.
    struct Move
    {
        int button;
        int shift;
        float x;
        float y;
    };

    // Each lambda captures this, so the handlers write into this object's counters and lists for
    // as long as the form lives.
    RecordingForm()
    {
        form.Activate = [this] { ++activations; };
        form.Picture1.KeyPress = [this](qint16 code) { codes.append(code); };
        form.Picture1.MouseMove = [this](int button, int shift, float x, float y) {
            moves.append({button, shift, x, y});
        };
        form.Picture1.Click = [this] { ++clicks; };
        form.Picture1.DblClick = [this] { ++doubleClicks; };
    }

    // The widget that QTest mouse and key events are sent to.
    QWidget *picture() { return &form.Picture1; }

    Form1 form;
    int activations = 0;
    QList<qint16> codes;
    QList<Move> moves;
    int clicks = 0;
    int doubleClicks = 0;
};

// Picture area pixel of an inner-area pixel.
QPoint areaPixel(int column, int row)
{
    // Adds the 2-pixel frame width checked in
    // pictureAreaHasASunkenEdgeAndReachesBelowTheClientArea, so inner pixel (0, 0) is picture
    // pixel (2, 2).
    return QPoint(column + 2, row + 2);
}

QList<quint32> asList(const forms::MotifHints::Values &values)
{
    // Copies the hint values into a QList so that QCOMPARE can compare and print them.
    return QList<quint32>(values.begin(), values.end());
}

// Scale extents that the inner width 1014 and height 764 are mapped onto, as pointerToScale
// divides them.
const float kScaleWidth = std::bit_cast<float>(0x416E1FF5u);
const float kScaleHeight = 29.84375f;

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void titleIsTheUserGuide();
    void windowHasAFixedClientAreaAndNoBoxes();
    void motifHintsFollowTheLayout_data();
    void motifHintsFollowTheLayout();
    void pictureAreaHasASunkenEdgeAndReachesBelowTheClientArea();
    void activateIsRaisedOnceAfterTheWindowIsShown();
    void pictureAreaHasTheFocusOnceShown();
    void frameIsDrawnUnscaledFromTheInnerArea();
    void pointerToScale_data();
    void pointerToScale();
    void noEventsOverTheBorder();
    void dragFromTheInnerAreaGoesOnOutsideIt();
    void clicksAndDoubleClicks();
    void keysRaiseTheTypedCharacter_data();
    void keysRaiseTheTypedCharacter();
};

void TestWindow::titleIsTheUserGuide()
{
    Form1 form;
    const QString title = form.windowTitle();
    QCOMPARE(title,
             QStringLiteral("Velmo   ZezuduveZeredIvorUvevov   VerozeravOvizeror (as "
                            "MorvaxRotaryEngine)        Use: SpaceBar + - / * mouse , .      "
                            "ESC to Quit"));
    // Besides the exact text, this pins the length and that there are no leading or trailing
    // blanks.
    QCOMPARE(title.size(), 131);
    QCOMPARE(title.trimmed(), title);
    // Runs of blanks between the pieces.
    QList<int> runs;
    int blanks = 0;
    // Only runs of two or more blanks are recorded, and a run is recorded when the next non-blank
    // arrives. Trailing blanks would never be recorded, but the trimmed check above already rules
    // them out.
    for (QChar c : title) {
        if (c == u' ') {
            ++blanks;
            continue;
        }
        if (blanks > 1)
            runs.append(blanks);
        blanks = 0;
    }
    QCOMPARE(runs, (QList<int>{3, 3, 8, 6}));
}

void TestWindow::windowHasAFixedClientAreaAndNoBoxes()
{
    Form1 form;
    // Equal size, minimum and maximum mean the user cannot resize the window.
    QCOMPARE(form.size(), QSize(1018, 736));
    QCOMPARE(form.minimumSize(), QSize(1018, 736));
    QCOMPARE(form.maximumSize(), QSize(1018, 736));

    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    // The number of each flag that is wrongly set is printed in hexadecimal.
    for (Qt::WindowType absent :
         {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
          Qt::WindowCloseButtonHint, Qt::WindowContextHelpButtonHint}) {
        QVERIFY2(!flags.testFlag(absent), qPrintable(QString::number(absent, 16)));
    }
    // On X11: functions and decorations given; move only; border and title.
    QCOMPARE(asList(form.motifHintValues()), (QList<quint32>{3, 4, 10, 0, 0}));
}

void TestWindow::motifHintsFollowTheLayout_data()
{
    QTest::addColumn<bool>("border");
    QTest::addColumn<bool>("controlBox");
    QTest::addColumn<bool>("minButton");
    QTest::addColumn<bool>("maxButton");
    QTest::addColumn<quint32>("functions");
    QTest::addColumn<quint32>("decorations");

    // Functions: resize 2, move 4, minimise 8, maximise 16, close 32.
    // Decorations: border 2, title 8, menu 16, minimise 32, maximise 64.
    QTest::newRow("fixed single, no boxes") << true << false << false << false << 4u << 10u;
    // Each flag value is a sum of the bits listed above. The control box adds close 32 to move 4
    // (giving 36) and menu 16 to border 2 and title 8 (giving 26). With all boxes, functions are
    // 4+8+16+32 = 60 and decorations are 2+8+16+32+64 = 122.
    QTest::newRow("control box") << true << true << false << false << 36u << 26u;
    QTest::newRow("minimise box") << true << false << true << false << 12u << 42u;
    QTest::newRow("maximise box") << true << false << false << true << 20u << 74u;
    QTest::newRow("all boxes") << true << true << true << true << 60u << 122u;
    // No border: no title bar either, so no buttons; the size is not fixed.
    QTest::newRow("no border") << false << false << false << false << 6u << 0u;
    // Without a border the boxes still add their functions (6+8+16+32 = 62), but no decorations
    // are shown.
    QTest::newRow("no border, all boxes") << false << true << true << true << 62u << 0u;
}

void TestWindow::motifHintsFollowTheLayout()
{
    QFETCH(bool, border);
    QFETCH(bool, controlBox);
    QFETCH(bool, minButton);
    QFETCH(bool, maxButton);
    QFETCH(quint32, functions);
    QFETCH(quint32, decorations);

    // The form's settings are built in braced order, with the border choice and the three box
    // flags taken from the row.
    const forms::FormSettings settings = {
        "Form",     border ? forms::BorderStyle::FixedSingle : forms::BorderStyle::None,
        minButton,  maxButton,
        controlBox, 4800,
        3600};
    QCOMPARE(asList(forms::MotifHints::valuesFor(settings)),
             (QList<quint32>{3, functions, decorations, 0, 0}));
}

void TestWindow::pictureAreaHasASunkenEdgeAndReachesBelowTheClientArea()
{
    Form1 form;
    // The area is 768 pixels high, against a 736-pixel client height, so its bottom 32 pixels lie
    // outside the window.
    QCOMPARE(form.Picture1.geometry(), QRect(0, 0, 1018, 768));
    QCOMPARE(form.Picture1.frameShape(), QFrame::WinPanel);
    QCOMPARE(form.Picture1.frameShadow(), QFrame::Sunken);
    QCOMPARE(form.Picture1.frameWidth(), 2);
    // The inner area is the geometry minus the 2-pixel frame on each side: 1018 - 4 = 1014 and 768
    // - 4 = 764.
    QCOMPARE(form.Picture1.innerArea(), QRect(2, 2, 1014, 764));
    QCOMPARE(form.Picture1.focusPolicy(), Qt::StrongFocus);
}

void TestWindow::activateIsRaisedOnceAfterTheWindowIsShown()
{
    RecordingForm recording;
    // Pending events are handled before the form is shown, so any Activate that came from
    // construction alone would be counted here.
    QCoreApplication::processEvents();
    QCOMPARE(recording.activations, 0);

    recording.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&recording.form));
    QTRY_COMPARE(recording.activations, 1);

    // Shown again or activated again: no second start.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    recording.form.hide();
    recording.form.show();
    recording.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&recording.form));
    // The short wait gives a late second Activate time to arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(recording.activations, 1);
}

void TestWindow::pictureAreaHasTheFocusOnceShown()
{
    RecordingForm recording;
    recording.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&recording.form));
    QVERIFY(recording.form.Picture1.hasFocus());

    // A key reaches the picture area with no click first.
    QTest::keyClick(recording.form.windowHandle(), Qt::Key_Space);
    // Space is delivered as its character code 32.
    QCOMPARE(recording.codes, (QList<qint16>{32}));
}

void TestWindow::frameIsDrawnUnscaledFromTheInnerArea()
{
    RecordingForm recording;
    Form1 &form = recording.form;
    const forms::IPictureDisp frame =
        form.control<forms::Image>(QStringLiteral("Image1")).Picture();
    // A valid picture is accepted. An empty picture is then refused and leaves the earlier one in
    // place, as the cache key check shows.
    QVERIFY(form.Picture1.setPicture(frame));
    QVERIFY(!form.Picture1.setPicture(forms::IPictureDisp()));
    QCOMPARE(form.Picture1.Picture().cacheKey(), frame.cacheKey());

    const QImage client = form.grab().toImage();
    QCOMPARE(client.size(), QSize(1018, 736));
    // The seen part of the frame is its top-left 1014 x 734 pixels, from client (2, 2).
    const QImage seen = client.copy(2, 2, 1014, 734).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(seen, frame.copy(0, 0, 1014, 734).convertToFormat(QImage::Format_RGB32));
    // The edge is the style's, not the picture's.
    const QImage edge = form.Picture1.grab().toImage();
    // The check passes if any one of these edge pixels differs from the frame pixel it is compared
    // with. That shows the edge is not simply the picture's own corner.
    QVERIFY(edge.pixel(0, 0) != frame.pixel(0, 0) || edge.pixel(1, 1) != frame.pixel(1, 1) ||
            edge.pixel(0, 400) != frame.pixel(0, 398));
}

void TestWindow::pointerToScale_data()
{
    QTest::addColumn<QPoint>("inner");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");

    QTest::newRow("top-left pixel") << QPoint(0, 0) << 0.0f << 0.0f;
    QTest::newRow("right-most shown column") << QPoint(1013, 100) << 14.868125f << 3.90625f;
    QTest::newRow("lowest shown row") << QPoint(507, 733) << 7.441401f << 28.6328125f;
    QTest::newRow("bottom-right shown pixel") << QPoint(1013, 733) << 14.868125f << 28.6328125f;
    // Row 256 gives 256 × 29.84375 = 7640 and 7640 / 764 = 10. Row 100 likewise gives 2984.375 /
    // 764 = 3.90625.
    QTest::newRow("row 256 is 10 units") << QPoint(0, 256) << 0.0f << 10.0f;
}

void TestWindow::pointerToScale()
{
    QFETCH(QPoint, inner);
    QFETCH(float, x);
    QFETCH(float, y);

    Form1 form;
    // Exactly the column times the scale width over 1014, rounded once.
    const float exactX = static_cast<float>(inner.x() * double(kScaleWidth) / 1014);
    const float exactY = static_cast<float>(inner.y() * double(kScaleHeight) / 764);
    QCOMPARE(form.Picture1.scaleX(inner.x()), exactX);
    QCOMPARE(form.Picture1.scaleY(inner.y()), exactY);
    // X is checked against the table only within a tolerance, while Y must match the table
    // exactly.
    QVERIFY(qAbs(exactX - x) < 1e-5f);
    QCOMPARE(exactY, y);

    RecordingForm recording;
    recording.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&recording.form));
    // The pointer is moved onto the real widget, so the MouseMove handler must report the same
    // values as scaleX and scaleY.
    QTest::mouseMove(recording.picture(), areaPixel(inner.x(), inner.y()));
    QTRY_VERIFY(!recording.moves.isEmpty());
    QCOMPARE(recording.moves.last().x, exactX);
    QCOMPARE(recording.moves.last().y, exactY);
}

void TestWindow::noEventsOverTheBorder()
{
    RecordingForm recording;
    recording.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&recording.form));
    // (QTest takes the null point for the centre.)
    for (const QPoint border :
         {QPoint(0, 1), QPoint(1, 300), QPoint(500, 1), QPoint(1016, 300), QPoint(1017, 10)}) {
        QTest::mouseMove(recording.picture(), border);
        QTest::mouseClick(recording.picture(), Qt::LeftButton, {}, border);
    }
    QCoreApplication::processEvents();
    QCOMPARE(recording.moves.size(), 0);
    QCOMPARE(recording.clicks, 0);
    QCOMPARE(recording.doubleClicks, 0);
}

void TestWindow::dragFromTheInnerAreaGoesOnOutsideIt()
{
    RecordingForm recording;
    recording.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&recording.form));
    QWidget *picture = recording.picture();

    // The left button is pressed inside the inner area, and every later move is made while it is
    // still held.
    QTest::mousePress(picture, Qt::LeftButton, {}, areaPixel(100, 100));
    QTest::mouseMove(picture, QPoint(-30, 200));
    QTest::mouseMove(picture, QPoint(300, -20));
    QTest::mouseMove(picture, QPoint(1, 1));
    // The moves go left of, above, and beyond the bottom-right of the area. All of them are still
    // reported while the button is held.
    QTest::mouseMove(picture, QPoint(1100, 800));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(1100, 800));
    // After the release the button is up and (1, 1) is on the edge, so this move adds nothing.
    // That gives 4 moves in total.
    QTest::mouseMove(picture, QPoint(1, 1));

    QCOMPARE(recording.moves.size(), 4);
    QVERIFY(recording.moves[0].x < 0 && recording.moves[0].y > 0);
    QVERIFY(recording.moves[1].x > 0 && recording.moves[1].y < 0);
    // Picture pixel 1 is inner pixel -1, so during a drag even the edge maps through scaleX.
    QCOMPARE(recording.moves[2].x, recording.form.Picture1.scaleX(-1));
    QVERIFY(recording.moves[3].x > kScaleWidth && recording.moves[3].y > kScaleHeight);
    // The left button is reported as 1.
    QCOMPARE(recording.moves[0].button, 1);
    // A release outside is no click.
    QCOMPARE(recording.clicks, 0);
}

void TestWindow::clicksAndDoubleClicks()
{
    RecordingForm recording;
    recording.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&recording.form));
    QWidget *picture = recording.picture();

    QTest::mouseClick(picture, Qt::LeftButton, {}, areaPixel(10, 10));
    QCOMPARE(recording.clicks, 1);
    // Only the left button raises Click.
    QTest::mouseClick(picture, Qt::RightButton, {}, areaPixel(10, 10));
    QCOMPARE(recording.clicks, 1);
    // This waits longer than the double-click interval, so the next click cannot pair with the
    // earlier one.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);

    // The first click of a double click is a click of its own; the release
    // that ends the double click is not.
    QTest::mouseClick(picture, Qt::LeftButton, {}, areaPixel(200, 300));
    QTest::mouseDClick(picture, Qt::LeftButton, {}, areaPixel(200, 300));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, areaPixel(200, 300));
    QCOMPARE(recording.doubleClicks, 1);
    QCOMPARE(recording.clicks, 2);
    // A double click over the edge is nothing.
    QTest::mouseDClick(picture, Qt::LeftButton, {}, QPoint(1, 300));
    QCOMPARE(recording.doubleClicks, 1);
}

void TestWindow::keysRaiseTheTypedCharacter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<QList<qint16>>("codes");

    // Keys with no text raise nothing, whatever the key or its modifiers.
    const Qt::KeyboardModifiers none;
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << QStringLiteral("\x1b") << false
                            << QList<qint16>{27};
    QTest::newRow("minus") << int(Qt::Key_Minus) << none << QStringLiteral("-") << false
                           << QList<qint16>{45};
    QTest::newRow("keypad plus") << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                 << QStringLiteral("+") << false << QList<qint16>{43};
    QTest::newRow("keypad slash") << int(Qt::Key_Slash) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << QStringLiteral("/") << false << QList<qint16>{47};
    QTest::newRow("shifted letter") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                    << QStringLiteral("A") << false << QList<qint16>{65};
    QTest::newRow("auto-repeat") << int(Qt::Key_Period) << none << QStringLiteral(".") << true
                                 << QList<qint16>{46};
    // 0x20ac fits in a positive qint16, so characters beyond Latin-1 keep their full code.
    QTest::newRow("beyond Latin-1") << int(Qt::Key_unknown) << none << QStringLiteral("\u20ac")
                                    << false << QList<qint16>{qint16(0x20ac)};
    QTest::newRow("arrow") << int(Qt::Key_Left) << none << QString() << false << QList<qint16>{};
    QTest::newRow("function key") << int(Qt::Key_F5) << none << QString() << false
                                  << QList<qint16>{};
    QTest::newRow("shift alone") << int(Qt::Key_Shift) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << QString() << false << QList<qint16>{};
}

void TestWindow::keysRaiseTheTypedCharacter()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, autoRepeat);
    QFETCH(QList<qint16>, codes);

    RecordingForm recording;
    recording.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&recording.form));
    QTest::sendKeyEvent(QTest::Press, recording.picture(), Qt::Key(key), text, modifiers);
    if (autoRepeat) {
        // A second press with its auto-repeat flag set must raise the code again, so the expected
        // list is doubled.
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, text, true);
        QCoreApplication::sendEvent(recording.picture(), &repeat);
        codes.append(codes);
    }
    QTest::sendKeyEvent(QTest::Release, recording.picture(), Qt::Key(key), text, modifiers);
    QCOMPARE(recording.codes, codes);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
