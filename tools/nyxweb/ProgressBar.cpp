#include "ProgressBar.h"

#include <cstdio>
#include "Terminal.h"

namespace NyxTool {

ProgressBar::ProgressBar(std::string label) : label(std::move(label)), enabled(IsTerminal(stderr)) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(uint64_t done, uint64_t total)
{
    if (!enabled)
        return;
    auto now = std::chrono::steady_clock::now();
    bool last = total && done >= total;
    if (drawn && !last && now - lastDraw < std::chrono::milliseconds(100))
        return;
    lastDraw = now;
    drawn = true;
    constexpr int width = 30;
    double mib = static_cast<double>(done) / (1024.0 * 1024.0);
    if (total) {
        int filled = static_cast<int>(width * (static_cast<double>(done) / static_cast<double>(total)));
        if (filled > width)
            filled = width;
        std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% %.1f MiB", label.c_str(), filled,
                     "##############################", width - filled, "",
                     static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)), mib);
    } else {
        std::fprintf(stderr, "\r%s %.1f MiB", label.c_str(), mib);
    }
    std::fflush(stderr);
}

void ProgressBar::Finish()
{
    if (enabled && drawn) {
        std::fprintf(stderr, "\n");
        drawn = false;
    }
}

} // namespace NyxTool
