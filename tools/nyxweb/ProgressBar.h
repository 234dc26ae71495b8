#pragma once
// A one-line progress bar on standard error: bytes, rate, and the share done when the total is
// known. Drawn when standard error is a terminal (or when forced with --progress); byte counts
// only for transfers of at least 1 MiB unless forced.
#include <chrono>
#include <cstdint>
#include <string>

namespace NyxTool {

class ProgressBar {
  public:
    ProgressBar(std::string label, bool forced);
    ~ProgressBar();
    // `total` 0 means unknown.
    void Update(uint64_t done, uint64_t total);
    // For transfers that tell only their share done.
    void UpdatePercent(int percent);
    void Finish();

  private:
    bool DueNow(bool last);
    void Draw(int percent, const std::string& amounts);

    std::string label;
    bool forced;
    bool enabled;
    bool drawn = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw{};
};

} // namespace NyxTool
