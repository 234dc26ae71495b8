#pragma once
// The calling thread's stock of libcurl easy handles: one made ahead from the template, ready for
// the thread's next transfer, and one that a finished transfer gave back, not yet cleaned up.
// Making a handle and cleaning one up are the costliest steps of a small request besides the
// exchange itself; a thread does both while it waits for a server's answer (Tidy), when it would
// otherwise be idle, instead of before its request goes out and after its answer came. No handle
// in a stock runs a transfer. Once the thread's stock is gone (the thread is ending), handles are
// made and cleaned up on the spot.
#include <curl/curl.h>

namespace WinPort::Internet {

class EasyStock {
  public:
    // A handle as `model` makes it: the one made ahead, else a new copy of `model` (null when
    // libcurl cannot make it).
    static CURL* Take(CURL* model);
    // Takes back a handle that no transfer uses any more (null is ignored), to be cleaned up later;
    // one given back before it, not yet cleaned up, is cleaned up now.
    static void Retire(CURL* easy);
    // Cleans up the handle given back and makes the next one ahead of need from `model`.
    static void Tidy(CURL* model);

    EasyStock(const EasyStock&) = delete;
    EasyStock& operator=(const EasyStock&) = delete;

  private:
    EasyStock() = default;
    ~EasyStock();
    // The calling thread's stock; null once it is gone.
    static EasyStock* Mine();

    CURL* ready = nullptr;
    CURL* retired = nullptr;
};

} // namespace WinPort::Internet
