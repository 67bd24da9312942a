/*
 * Implements the picture area. It draws its picture unscaled inside the frame and turns Qt's key
 * and mouse events into KeyPress, Click, DblClick and MouseMove. pressedOnInnerArea records the
 * buttons pressed on the inner area. A Click needs a left press and release there that does not
 * end a double click. Moves outside the inner area are reported only while such a button is held.
 */
#include "picturebox.h"
#include "x11/inputdelivery.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace forms {

namespace {

struct BitOf
{
    int qtFlag;
    int bit;
};

constexpr BitOf kButtonBits[] = {
    {Qt::LeftButton, 1},
    {Qt::RightButton, 2},
    {Qt::MiddleButton, 4},
};

constexpr BitOf kShiftBits[] = {
    {Qt::ShiftModifier, 1},
    {Qt::ControlModifier, 2},
    {Qt::AltModifier, 4},
};

// ORs the bit of each table entry whose Qt flag is set: left plus middle gives 1 | 4 = 5.
template <typename Flags, std::size_t N> int bitsOf(Flags flags, const BitOf (&table)[N])
{
    int bits = 0;
    for (const BitOf &entry : table) {
        if (flags.toInt() & entry.qtFlag)
            bits |= entry.bit;
    }
    return bits;
}

} // namespace

PictureBox::PictureBox(const PictureBoxSettings &settings, QWidget *form)
    : QFrame(form), scaleWidth(settings.scaleWidth), scaleHeight(settings.scaleHeight)
{
    setObjectName(QString::fromUtf8(settings.name));
    if (settings.border == BorderStyle::FixedSingle)
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setGeometry(pixels(settings.left), pixels(settings.top), pixels(settings.width),
                pixels(settings.height));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // The paint event covers the whole inner area every time, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocus();
}

bool PictureBox::setPicture(const IPictureDisp &picture)
{
    if (picture.isNull())
        return false;
    shown = picture;
    // Only the inner area is repainted; the frame stays as drawn.
    update(innerArea());
    emit pictureChanged();
    return true;
}

// Computed in double with one rounding to float: column 507 of a 1014-pixel-wide inner area with
// scale 14.8828 gives about 7.44.
float PictureBox::scaleX(int column) const
{
    return static_cast<float>(column * double(scaleWidth) / innerArea().width());
}

float PictureBox::scaleY(int row) const
{
    return static_cast<float>(row * double(scaleHeight) / innerArea().height());
}

void PictureBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    drawFrame(&painter);
    const QRect inner = innerArea();
    painter.setClipRect(inner, Qt::IntersectClip);
    // With nothing shown yet, the inner area is filled with the window colour. A picture larger
    // than the inner area is cut at its right and bottom edges by the clip.
    if (shown.isNull())
        painter.fillRect(inner, palette().window());
    else
        painter.drawImage(inner.topLeft(), shown);
}

void PictureBox::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Keys without text, such as arrows or lone modifiers, go to QFrame.
    if (text.isEmpty()) {
        QFrame::keyPressEvent(event);
        return;
    }
    // One KeyPress per UTF-16 unit of the text, with that unit as the code.
    for (const QChar character : text) {
        if (KeyPress)
            KeyPress(static_cast<qint16>(character.unicode()));
    }
}

QPoint PictureBox::innerPixel(const QMouseEvent *event) const
{
    const QPointF position = event->position();
    // floor and not truncation, so a position just left of or above the inner area gives -1 rather
    // than 0 and is not taken as inside.
    return QPoint(static_cast<int>(std::floor(position.x())),
                  static_cast<int>(std::floor(position.y()))) -
           innerArea().topLeft();
}

bool PictureBox::onInnerArea(const QMouseEvent *event) const
{
    const QPoint pixel = innerPixel(event);
    return pixel.x() >= 0 && pixel.y() >= 0 && pixel.x() < innerArea().width() &&
           pixel.y() < innerArea().height();
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    if (onInnerArea(event))
        pressedOnInnerArea |= event->button();
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    // The release that follows a double click raises no Click, and neither does a release outside
    // the inner area or after a press outside it.
    const bool clicked = event->button() == Qt::LeftButton &&
                         (pressedOnInnerArea & Qt::LeftButton) && onInnerArea(event) &&
                         !releaseEndsDoubleClick;
    pressedOnInnerArea &= ~event->button();
    if (event->button() == Qt::LeftButton)
        releaseEndsDoubleClick = false;
    if (clicked && Click)
        Click();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!onInnerArea(event))
        return;
    // The double click counts as a press, so its release is handled like any other.
    pressedOnInnerArea |= event->button();
    if (event->button() != Qt::LeftButton)
        return;
    releaseEndsDoubleClick = true;
    if (DblClick)
        DblClick();
}

void PictureBox::mouseMoveEvent(QMouseEvent *event)
{
    // Moves that IsReportedMove rejects are dropped before any state changes.
    if (!IsReportedMove(*event, devicePixelRatioF()))
        return;
    // Buttons released outside the widget's view are cleared here, so a stale press cannot keep
    // reporting moves.
    pressedOnInnerArea &= event->buttons();
    // Off the inner area, a move is reported only while a button pressed on it is still held, so
    // the position can go negative or beyond the scale.
    if (!pressedOnInnerArea && !onInnerArea(event))
        return;
    const QPoint pixel = innerPixel(event);
    if (MouseMove)
        MouseMove(bitsOf(event->buttons(), kButtonBits), bitsOf(event->modifiers(), kShiftBits),
                  scaleX(pixel.x()), scaleY(pixel.y()));
}

} // namespace forms
