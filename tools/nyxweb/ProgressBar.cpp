/*
 * Draws a single line on standard error that replaces itself by starting with a carriage return.
 * Update and UpdatePercent both pass the rate limit in DueNow before Draw writes, and Finish,
 * which the destructor also runs, ends the line if one was drawn. A bar that is not enabled writes
 * nothing.
 */
#include "ProgressBar.h"

#include "Terminal.h"

#include <cstdio>

namespace NyxTool {

namespace {

constexpr uint64_t Threshold = 1 << 20;

std::string Amount(double bytes)
{
    char text[32];
    if (bytes >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    return text;
}

} // namespace

ProgressBar::ProgressBar(std::string label, bool forced)
    : label(std::move(label)), forced(forced), enabled(forced || IsTerminal(stderr))
{
}

ProgressBar::~ProgressBar()
{
    Finish();
}

bool ProgressBar::DueNow(bool last)
{
    auto now = std::chrono::steady_clock::now();
    // The first and the last draw skip the 100 ms wait, so the final state shows even right after
    // another draw.
    if (drawn && !last && now - lastDraw < std::chrono::milliseconds(100))
        return false;
    lastDraw = now;
    drawn = true;
    return true;
}

void ProgressBar::Draw(int percent, const std::string& amounts)
{
    if (percent < 0) {
        std::fprintf(stderr, "\r%s %s", label.c_str(), amounts.c_str());
    } else {
        constexpr int width = 30;
        // 45 percent fills 30 * 45 / 100 = 13 cells and pads 17. The cap at 100 keeps the padding
        // width from going negative.
        int filled = percent > 100 ? width : width * percent / 100;
        std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% %s", label.c_str(), filled,
                     "##############################", width - filled, "", percent, amounts.c_str());
    }
    std::fflush(stderr);
}

void ProgressBar::Update(uint64_t done, uint64_t total)
{
    // DueNow comes last because it records the draw time, which must not happen for an update that
    // is not drawn. An unknown total never counts as the last update.
    if (!enabled || (!forced && total < Threshold && done < Threshold) || !DueNow(total && done >= total))
        return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string amounts = Amount(static_cast<double>(done)) + " " +
                          Amount(seconds > 0.001 ? static_cast<double>(done) / seconds : 0.0) + "/s";
    Draw(total ? static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)) : -1,
         amounts);
}

void ProgressBar::UpdatePercent(int percent)
{
    if (enabled && DueNow(percent >= 100))
        Draw(percent, "");
}

void ProgressBar::Finish()
{
    if (enabled && drawn) {
        std::fprintf(stderr, "\n");
        drawn = false;
    }
}

} // namespace NyxTool
