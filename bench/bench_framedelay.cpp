// Times the frame delay's count: one count at several delay counts, the ratio
// of the start count to the hand-turn count, and the start run's frame rate.
#include "form1.h"
#include "runtime.h"

#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Runs the count `runs` times and returns the middle duration; runs must be at least 1. With an
// odd count it is the exact median.
double medianSeconds(std::int64_t passes, int runs)
{
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        forms::RunPasses(passes);
        const auto stop = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
    }
    std::nth_element(seconds.begin(), seconds.begin() + runs / 2, seconds.end());
    return seconds[runs / 2];
}

} // namespace

int main()
{
    struct Row
    {
        float k;
        int runs;
    };
    // The start count, the hand-turn count, a further count and zero; shorter counts get more
    // runs.
    const Row rows[] = {{1000000, 21}, {20000, 201}, {4442, 501}, {0, 2001}};
    double start = 0;
    double handTurn = 0;
    std::printf("%-10s %10s %14s\n", "k", "passes", "median");
    for (const Row &row : rows) {
        const std::int64_t passes = Form1::FrameDelayPasses(row.k);
        const double seconds = medianSeconds(passes, row.runs);
        std::printf("%-10.0f %10lld %11.3f us\n", row.k, static_cast<long long>(passes),
                    seconds * 1e6);
        if (row.k == 1000000)
            start = seconds;
        if (row.k == 20000)
            handTurn = seconds;
    }
    // FrameDelayPasses(1000000) is 1000001 passes, hence the divisor.
    std::printf("time per pass: %.2f ns\n", start / 1000001 * 1e9);
    std::printf("ratio 1000000 : 20000 = %.1f\n", start / handTurn);
    // Counts only the delay; showing a frame and the yield are not included.
    std::printf("start run: %.1f frames per second (count alone)\n", 1.0 / start);
    return 0;
}
