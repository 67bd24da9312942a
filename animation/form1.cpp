/*
 * Sets up the animation window and drives it: a picture area and 24 hidden holders, whose pictures
 * are decoded during construction. When the window is first exposed, Activate runs StartAnimation,
 * which copies the holders' pictures into frameTable and then loops forever, stepping the frame
 * index, showing that frame and waiting. The wait ends in a yield, and only inside the yields do
 * the input handlers run. They change the fields the loop reads: n (step command), k (delay
 * count), m and mm (direction), and nm (hand-turn mode). ESC or a double click ends the program.
 */
#include "form1.h"

#include "image.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace {

// The stored layout. Sizes in twips.
constexpr forms::FormSettings kForm1 = {
    "Velmo   ZezuduveZeredIvorUvevov   VerozeravOvizeror (as MorvaxRotaryEngine)        Use: "
    "SpaceBar + - / * mouse , .      ESC to Quit",
    forms::BorderStyle::FixedSingle,
    false, // minimise box
    false, // maximise box
    false, // control box: no system menu and no close box
    15270, // client width: 1018 pixels
    11040, // client height: 736 pixels
};

// Aligned to the top across the client area's width; 32 pixels taller than
// the client area, so its bottom lies out of sight.
constexpr forms::PictureBoxSettings kPicture1 = {
    "Picture1",
    0,
    0,
    15270,
    11520,
    forms::BorderStyle::FixedSingle,
    std::bit_cast<float>(0x416E1FF5u), // scale width, 14.882802...
    std::bit_cast<float>(0x41EEC000u), // scale height, 29.84375
};

// Hidden frame holders, one frame each: ImageN holds frame N - 1.
constexpr forms::ImageSettings kImages[] = {
    {"Image1", ":/frames/frame00.jpg", 0, 0, 15360, 11520, false},
    {"Image2", ":/frames/frame01.jpg", 0, 0, 15360, 11520, false},
    {"Image3", ":/frames/frame02.jpg", 0, 0, 15360, 11520, false},
    {"Image4", ":/frames/frame03.jpg", 0, 0, 15360, 11520, false},
    {"Image5", ":/frames/frame04.jpg", 0, 0, 15360, 11520, false},
    {"Image6", ":/frames/frame05.jpg", 0, 0, 15360, 11520, false},
    {"Image7", ":/frames/frame06.jpg", 0, 0, 15360, 11520, false},
    {"Image8", ":/frames/frame07.jpg", 0, 0, 15360, 11520, false},
    {"Image9", ":/frames/frame08.jpg", 0, 0, 15360, 11520, false},
    {"Image10", ":/frames/frame09.jpg", 0, 0, 15360, 11520, false},
    {"Image11", ":/frames/frame10.jpg", 0, 0, 15360, 11520, false},
    {"Image12", ":/frames/frame11.jpg", 0, 0, 15360, 11520, false},
    {"Image13", ":/frames/frame12.jpg", 0, 0, 15360, 11520, false},
    {"Image14", ":/frames/frame13.jpg", 0, 0, 15360, 11520, false},
    {"Image15", ":/frames/frame14.jpg", 0, 0, 15360, 11520, false},
    {"Image16", ":/frames/frame15.jpg", 0, 0, 15360, 11520, false},
    {"Image17", ":/frames/frame16.jpg", 0, 0, 15360, 11520, false},
    {"Image18", ":/frames/frame17.jpg", 0, 0, 15360, 11520, false},
    {"Image19", ":/frames/frame18.jpg", 0, 0, 15360, 11520, false},
    {"Image20", ":/frames/frame19.jpg", 0, 0, 15360, 11520, false},
    {"Image21", ":/frames/frame20.jpg", 0, 0, 15360, 11520, false},
    {"Image22", ":/frames/frame21.jpg", 0, 0, 15360, 11520, false},
    {"Image23", ":/frames/frame22.jpg", 0, 0, 15360, 11520, false},
    {"Image24", ":/frames/frame23.jpg", 0, 0, 15360, 11520, false},
};

// Must match the entries of kImages and the size of frameTable; StepFrameIndex writes the same
// ring as 24, with 23 meaning one step back.
constexpr int kFrames = 24;

} // namespace

Form1::Form1() : forms::Form(kForm1), Picture1(kPicture1, this)
{
    // Decoded before the handlers below are set, so a missing or undecodable frame is a runtime
    // error before anything is shown.
    forms::CreateImages(kImages, &Picture1);

    // Form raises Activate once, queued after the first expose; StartAnimation never returns, so
    // all later work happens in its yields.
    Activate = [this] { StartAnimation(); };
    Picture1.KeyPress = [this](qint16 code) { HandleKeyPress(code); };
    Picture1.MouseMove = [this](int button, int shift, float x, float y) {
        HandleMouseMove(button, shift, x, y);
    };
    Picture1.Click = [this] { ToggleHandTurn(); };
    Picture1.DblClick = [this] { QuitOnDoubleClick(); };
}

void Form1::StartAnimation()
{
    // The frame index l keeps its default 0 here, so the loop's first step starts from frame 0,
    // which FillFrameTable already shows.
    FillFrameTable();

    // n = 1 starts a forward run, and k = 1000000 is the delay count until a mouse move changes
    // it.
    n = 1;
    k = 1000000;

    for (;;) {
        StepFrameIndex();
        ShowFrame(l);
        FrameDelay();
    }
}

void Form1::FillFrameTable()
{
    frameTable[0] = control<forms::Image>(QStringLiteral("Image1")).Picture();
    // Frame 0 is shown before the other entries are copied, and each DoEvents keeps the window
    // drawing and taking input meanwhile.
    ShowFrame(0);
    for (int i = 1; i < kFrames; ++i) {
        frameTable[i] = control<forms::Image>(QStringLiteral("Image%1").arg(i + 1)).Picture();
        forms::DoEvents();
    }
}

void Form1::StepFrameIndex()
{
    // At most one command block fires per call: each sets n to 1 or 0, which no later test
    // matches. Run backwards (n = -1): one step back here, and another from the m == 1 line below,
    // so l = 5 becomes 3.
    if (n == -1) {
        l = (l + 23) % 24;
        mm = 0;
        m = 1;
        n = 1;
    }
    // Run forwards (n = 3): one step here and one from the n != 0 line below, so l = 5 becomes 7.
    if (n == 3) {
        l = (l + 1) % 24;
        m = 0;
        mm = 1;
        n = 1;
    }
    // Hold (n = -2): steps back one, plus m + mm. So l = 5 gives 4 from a plain forward run, 5
    // after a run-forwards command (mm = 1), and 5 while running backwards (m = 1).
    if (n == -2) {
        l = (l + 23 + m + mm) % 24;
        mm = 0;
        m = 0;
        n = 0;
    }
    // Hold (n = 2): steps forward one, minus m + mm. Each command block clears m or mm, so at most
    // one of them is 1 and l + 1 - m - mm never goes below 0.
    if (n == 2) {
        l = (l + 1 - m - mm) % 24;
        mm = 0;
        m = 0;
        n = 0;
    }
    // Running forwards (n = 1, m = 0) steps l by one each pass; while held, n is 0 and l stays.
    if (n != 0 && m == 0)
        l = (l + n) % 24;
    if (m == 1)
        l = (l + 23) % 24;
}

const forms::IPictureDisp &Form1::frameTableEntry(int index) const
{
    if (index < 0 || index >= kFrames)
        forms::RaiseError(QStringLiteral("subscript out of range: frame %1").arg(index));
    return frameTable[index];
}

void Form1::ShowFrame(int index)
{
    if (!Picture1.setPicture(frameTableEntry(index)))
        forms::RaiseError(QStringLiteral("cannot show frame %1").arg(index));
}

std::int64_t Form1::FrameDelayPasses(float end)
{
    // Negative and NaN delay counts both fail this test, so they give no passes.
    if (!(end >= 0))
        return 0;
    // Far beyond anything the pointer can give; keeps the conversion defined.
    const double whole = std::min(std::floor(double(end)), 1e18);
    // A count from 0 up to end inclusive: k = 20000 gives 20001 passes, 4442.7 gives 4443, and 0
    // gives 1.
    return static_cast<std::int64_t>(whole) + 1;
}

void Form1::FrameDelay()
{
    forms::CountedLoop(FrameDelayPasses(k));
    forms::DoEvents();
}

void Form1::HandleKeyPress(qint16 code)
{
    // ESC is tested on the raw code. Every other key is compared as its one-character string, and
    // any other character leaves n unchanged.
    if (code == 27)
        forms::End();
    const QString character = forms::Chr(code);
    if (character == u"-")
        n = -1;
    // Both characters post run-forwards (3), and "*", space and "." all post hold (2).
    if (character == u"+" || character == u",")
        n = 3;
    if (character == u"/")
        n = -2;
    if (character == u"*" || character == u" " || character == u".")
        n = 2;
}

void Form1::HandleMouseMove(int /*button*/, int /*shift*/, float x, float y)
{
    if (nm == 0) {
        // Exact in double precision; one rounding to single precision.
        const double pace = double(x) * 10.0 * double(y);
        // The negated test also raises the error for a NaN pace.
        if (!(std::fabs(pace) <= FLT_MAX))
            forms::RaiseError(QStringLiteral("overflow in the pace %1 x 10 x %2").arg(x).arg(y));
        k = static_cast<float>(pace);
    }
    // In hand-turn mode each move steps one frame: forward (n = 2) if y has not decreased since
    // the last move, back (n = -2) otherwise. The delay drops to 20000.
    if (nm != 0) {
        k = 20000;
        if (y >= yyy)
            n = 2;
        else
            n = -2;
        yyy = y;
    }
}

void Form1::ToggleHandTurn()
{
    // State is saved before nm flips and restored after it flips back to 0, so leaving hand-turn
    // mode resumes the run that was going when it was entered.
    if (nm == 0) {
        n1 = n;
        mm1 = mm;
        m1 = m;
    }
    nm = (nm + 1) % 2;
    if (nm == 0) {
        n = n1;
        mm = mm1;
        m = m1;
    }
}

void Form1::QuitOnDoubleClick()
{
    forms::End();
}
