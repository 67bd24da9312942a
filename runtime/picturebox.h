#pragma once

#include "layout.h"
#include "picture.h"

#include <QFrame>

#include <functional>

namespace forms {

// A picture area: a sunken 3-D edge 2 pixels wide around an inner area with a
// coordinate scale of its own. It shows its picture unscaled from the inner
// area's top-left pixel, takes the keyboard focus and raises the events Click,
// DblClick, KeyPress and MouseMove.
class PictureBox : public QFrame
{
    Q_OBJECT

public:
    PictureBox(const PictureBoxSettings &settings, QWidget *form);

    // Events. Button and shift are bit sets: left 1, right 2, middle 4;
    // Shift 1, Ctrl 2, Alt 4. X and Y are in the own scale.
    std::function<void()> Click;
    std::function<void()> DblClick;
    std::function<void(qint16 code)> KeyPress;
    std::function<void(int button, int shift, float x, float y)> MouseMove;

    // Shows `picture` in place of the one shown before; false when there is
    // no picture to show.
    bool setPicture(const IPictureDisp &picture);
    IPictureDisp Picture() const { return shown; }

    QRect innerArea() const { return contentsRect(); }
    // A pixel of the inner area, counted from its top-left pixel, in the own scale.
    float scaleX(int column) const;
    float scaleY(int row) const;

signals:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint innerPixel(const QMouseEvent *event) const;
    bool onInnerArea(const QMouseEvent *event) const;

    float scaleWidth;
    float scaleHeight;
    IPictureDisp shown;
    Qt::MouseButtons pressedOnInnerArea;
    bool releaseEndsDoubleClick = false;
};

} // namespace forms
