#pragma once
// Easy handles of ended transfers, reset to libcurl's defaults and kept for the next transfers:
// making a new one and freeing it costs more than a small request's own work on it. Reset keeps no
// option, header list or result of the transfer before; the handles' connections live on the
// engine's lanes, not in them.
#include <curl/curl.h>

#include <mutex>
#include <vector>

namespace WinPort::Internet {

class CurlEasyPool {
  public:
    // The most handles kept.
    static constexpr size_t kKept = 64;

    static CurlEasyPool& Instance();

    // A handle with libcurl's default options.
    CURL* Take();
    // Gives back a handle that is on no multi handle.
    void Give(CURL* easy);

  private:
    std::mutex guard;
    std::vector<CURL*> kept; // guarded by guard
};

} // namespace WinPort::Internet
