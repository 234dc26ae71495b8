#pragma once
// A one-line progress bar on standard error, drawn only when standard error is a terminal.
#include <chrono>
#include <cstdint>
#include <string>

namespace NyxTool {

class ProgressBar {
  public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();
    // `total` 0 means unknown.
    void Update(uint64_t done, uint64_t total);
    void Finish();

  private:
    std::string label;
    bool enabled;
    bool drawn = false;
    std::chrono::steady_clock::time_point lastDraw{};
};

} // namespace NyxTool
