#pragma once

#include "layout.h"
#include "picture.h"

#include <QList>
#include <QWidget>

#include <span>

namespace forms {

// An image control used as a hidden holder: it keeps one decoded picture for
// as long as it lives. Hidden, it draws nothing and takes no input or focus.
class Image : public QWidget
{
    Q_OBJECT

public:
    Image(const ImageSettings &settings, QWidget *container);

    // A further reference to the held picture.
    IPictureDisp Picture() const { return picture; }
    void setPicture(const IPictureDisp &newPicture) { picture = newPicture; }

    QString source() const { return storedSource; }

private:
    QString storedSource;
    IPictureDisp picture;
};

// Decodes the stored picture of one holder; an empty picture when the source
// is missing or does not decode.
IPictureDisp DecodeStoredPicture(const QString &source);

// Creates the image controls of a layout inside `container` and gives each
// its decoded stored picture. The pictures are independent and are decoded in
// parallel. A picture that cannot be decoded is a runtime error naming it.
QList<Image *> CreateImages(std::span<const ImageSettings> layout, QWidget *container);

} // namespace forms
