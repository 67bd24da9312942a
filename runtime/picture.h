#pragma once

#include <QImage>

namespace forms {

// A decoded picture. Copies are counted references to the same pixels: handing
// a picture on never copies or decodes it again, and it lives while any
// reference to it does.
using IPictureDisp = QImage;

} // namespace forms
