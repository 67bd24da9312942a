#pragma once

namespace forms {

// Sizes in a stored layout are in twips; at 96 dots per inch a pixel is 15
// twips. Pixels here are Qt's device-independent pixels, so on a scaled
// display the window and its pictures scale together.
constexpr int kTwipsPerPixel = 15;

constexpr int pixels(int twips)
{
    return twips / kTwipsPerPixel;
}

enum class BorderStyle { None, FixedSingle };

struct FormSettings
{
    const char *caption;
    BorderStyle border;
    bool minButton;
    bool maxButton;
    bool controlBox;
    int clientWidth; // twips
    int clientHeight;
};

struct PictureBoxSettings
{
    const char *name;
    int left; // twips, in the form's client area
    int top;
    int width;
    int height;
    BorderStyle border; // FixedSingle is the sunken 3-D edge
    float scaleWidth;   // the own coordinate scale over the inner area
    float scaleHeight;
};

struct ImageSettings
{
    const char *name;
    const char *source; // the stored picture, a resource path
    int left;           // twips, in the container
    int top;
    int width;
    int height;
    bool visible;
};

} // namespace forms
