/*
 * Builds the hidden picture holders of a layout and decodes their stored pictures. Decoding runs
 * in parallel, and each result goes to its holder in layout order. An undecodable picture is a
 * runtime error naming its source and holder.
 */
#include "image.h"

#include "runtime.h"

#include <QImageReader>
#include <QtConcurrent/QtConcurrentMap>

namespace forms {

Image::Image(const ImageSettings &settings, QWidget *container)
    : QWidget(container), storedSource(QString::fromUtf8(settings.source))
{
    setObjectName(QString::fromUtf8(settings.name));
    setGeometry(pixels(settings.left), pixels(settings.top), pixels(settings.width),
                pixels(settings.height));
    setFocusPolicy(Qt::NoFocus);
    // Mouse events pass through to the container below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setVisible(settings.visible);
}

IPictureDisp DecodeStoredPicture(const QString &source)
{
    QImageReader reader(source);
    // Pixels are kept in their stored orientation; no transform recorded in the file is applied.
    reader.setAutoTransform(false);
    return reader.read();
}

QList<Image *> CreateImages(std::span<const ImageSettings> layout, QWidget *container)
{
    QList<Image *> images;
    for (const ImageSettings &settings : layout)
        images.append(new Image(settings, container));

    QList<QString> sources;
    for (const Image *image : images)
        sources.append(image->source());
    // Blocks until every source is decoded; the result keeps the input order, so pictures[i]
    // belongs to images[i].
    const QList<IPictureDisp> pictures = QtConcurrent::blockingMapped(sources, DecodeStoredPicture);

    for (qsizetype i = 0; i < images.size(); ++i) {
        // A null picture is the missing or undecodable case of DecodeStoredPicture.
        if (pictures[i].isNull())
            RaiseError(QStringLiteral("cannot decode the picture %1 of %2")
                           .arg(images[i]->source(), images[i]->objectName()));
        images[i]->setPicture(pictures[i]);
    }
    return images;
}

} // namespace forms
