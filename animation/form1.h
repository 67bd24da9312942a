#pragma once

#include "form.h"
#include "picturebox.h"

#include <array>
#include <cstdint>

// The engine animation window: a picture area that plays a ring of 24 frames
// and takes the keys and the mouse that steer it.
class Form1 : public forms::Form
{
    Q_OBJECT

public:
    Form1();

    // The animation state, shared by the main loop and the input handlers.
    float k = 0;   // delay count of the frame delay
    int l = 0;     // frame index, 0 to 23
    int m = 0;     // 1 while running backwards
    int mm = 0;    // 1 after a run-forwards command
    int n = 0;     // step command: -1, 3, -2, 2 pending; 1 running; 0 held
    int m1 = 0;    // m, mm and n saved on entering hand-turn mode
    int mm1 = 0;   //
    int n1 = 0;    //
    int nm = 0;    // 1 in hand-turn mode
    float yyy = 0; // mouse Y of the previous move in hand-turn mode

    forms::PictureBox Picture1;

    // Handlers.
    void StartAnimation();
    void HandleKeyPress(qint16 code);
    void HandleMouseMove(int button, int shift, float x, float y);
    void ToggleHandTurn();
    void QuitOnDoubleClick();

    // Steps 1 to 6 of a pass of the main loop: applies the pending step
    // command and moves the frame index.
    void StepFrameIndex();
    // Entry `index` of the frame table; an index outside 0 to 23 is a runtime error.
    const forms::IPictureDisp &frameTableEntry(int index) const;
    // Passes of the frame delay's count from 0 up to the delay count `end`.
    static std::int64_t FrameDelayPasses(float end);

private:
    void FillFrameTable();
    void ShowFrame(int index);
    void FrameDelay();

    std::array<forms::IPictureDisp, 24> frameTable;
};
