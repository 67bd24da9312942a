// Times what one pass of the main loop costs at a delay count of 0: showing the
// next frame and the one yield to the event loop that draws it. Runs on the
// real platform, so it needs a display (DISPLAY set, e.g. under Xvfb).
//
// The yield is timed twice: as the program makes it (forms::DoEvents, what a
// pass really costs) and as a bare QCoreApplication::processEvents().
// Prints shows per second, microseconds per show, how many paints the picture
// got per show (1.00: every show was drawn), and the show's cost in multiples
// of one plain copy of the picture area's pixels (1014 x 734 x 4 bytes).
//
// Usage: bench_show [SHOWS_PER_RUN [RUNS]]   (defaults 2000 and 7; runs >= 5)
#include "form1.h"
#include "image.h"
#include "program.h"
#include "runtime.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 24;
constexpr std::size_t kCopyBytes = std::size_t(1014) * 734 * 4;

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    long long paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Median seconds of one plain copy of the picture area's bytes.
double copySeconds(int runs)
{
    std::vector<unsigned char> from(kCopyBytes), to(kCopyBytes);
    for (std::size_t i = 0; i < kCopyBytes; ++i)
        from[i] = static_cast<unsigned char>(i * 131u);
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        from[run % kCopyBytes] ^= 1; // a new source each time
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), kCopyBytes);
        asm volatile("" : : "r"(to.data()) : "memory");
        const auto stop = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
    }
    return median(seconds);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "bench_show: needs a display (set DISPLAY, e.g. under Xvfb)\n");
        return 2;
    }
    int shows = 2000;
    int runs = 7;
    if (argc > 1)
        shows = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        runs = std::max(5, std::atoi(argv[2]));

    // The event loop and the platform set up as the program sets them up.
    forms::PrepareEventLoop();
    forms::UsePlatform();
    QApplication app(argc, argv);
    Form1 form;
    // Raised once the window is on screen; the animation does not start.
    bool onScreen = false;
    form.Activate = [&onScreen] { onScreen = true; };
    form.show();

    QElapsedTimer waited;
    waited.start();
    while (!onScreen) {
        if (waited.elapsed() > 20000) {
            std::fprintf(stderr, "bench_show: the window was not exposed within 20 s\n");
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Let the first full paint and the window manager's work settle.
    while (waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<forms::IPictureDisp> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(
            form.control<forms::Image>(QStringLiteral("Image%1").arg(i + 1)).Picture());

    PaintCounter counter;
    form.Picture1.installEventFilter(&counter);

    // One timed series: `runs` runs of `shows` passes of show + yield; the
    // median time per show and the median paints per show.
    int next = 0;
    auto series = [&](void (*yield)()) {
        auto showAndYield = [&] {
            form.Picture1.setPicture(frames[next]);
            next = (next + 1) % kFrames;
            yield();
        };
        for (int i = 0; i < 200; ++i) // warm-up
            showAndYield();
        std::vector<double> perShow;
        std::vector<double> paintsPerShow;
        for (int run = 0; run < runs; ++run) {
            const long long paintsBefore = counter.paints;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < shows; ++i)
                showAndYield();
            const auto stop = std::chrono::steady_clock::now();
            perShow.push_back(std::chrono::duration<double>(stop - start).count() / shows);
            paintsPerShow.push_back(double(counter.paints - paintsBefore) / shows);
        }
        return std::pair(median(perShow), median(paintsPerShow));
    };

    struct Yield
    {
        const char *name;
        void (*call)();
    };
    const Yield yields[] = {
        {"the program's yield, forms::DoEvents()", [] { forms::DoEvents(); }},
        {"QCoreApplication::processEvents()", [] { QCoreApplication::processEvents(); }},
    };
    const double copy = copySeconds(301);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("plain copy of %zu bytes (1014 x 734 x 4), median of 301: %.1f us\n", kCopyBytes,
                copy * 1e6);
    for (const Yield &yield : yields) {
        const auto [show, paints] = series(yield.call);
        std::printf("show + %s, median of %d runs of %d shows:\n", yield.name, runs, shows);
        std::printf("  shows per second: %.0f\n", 1.0 / show);
        std::printf("  time per show:    %.1f us\n", show * 1e6);
        std::printf("  paints per show:  %.2f\n", paints);
        std::printf("  show cost:        %.1f copies\n", show / copy);
    }
    std::fflush(stdout);
    return 0;
}
