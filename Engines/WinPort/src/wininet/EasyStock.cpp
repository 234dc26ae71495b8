/*
 * Gives each thread two slots of its own, so no lock is needed: Take empties one, Retire fills the
 * other, and Tidy cleans up after both.
 */
#include "EasyStock.h"

#include <utility>

namespace WinPort::Internet {

namespace {

// Trivially destructible, so still readable while and after the thread's stock is destroyed.
thread_local bool stockGone = false;

} // namespace

EasyStock* EasyStock::Mine()
{
    if (stockGone)
        return nullptr;
    thread_local EasyStock stock;
    return &stock;
}

EasyStock::~EasyStock()
{
    // Set first, so that a Take or Retire running later in the thread's exit gets null from Mine.
    stockGone = true;
    curl_easy_cleanup(retired);
    curl_easy_cleanup(ready);
}

CURL* EasyStock::Take(CURL* model)
{
    EasyStock* stock = Mine();
    if (stock && stock->ready)
        return std::exchange(stock->ready, nullptr);
    return model ? curl_easy_duphandle(model) : nullptr;
}

void EasyStock::Retire(CURL* easy)
{
    if (!easy)
        return;
    EasyStock* stock = Mine();
    // The exchange returns the handle retired before; curl_easy_cleanup ignores the null of an
    // empty slot.
    curl_easy_cleanup(stock ? std::exchange(stock->retired, easy) : easy);
}

void EasyStock::Tidy(CURL* model)
{
    EasyStock* stock = Mine();
    if (!stock)
        return;
    curl_easy_cleanup(std::exchange(stock->retired, nullptr));
    if (!stock->ready && model)
        stock->ready = curl_easy_duphandle(model);
}

} // namespace WinPort::Internet
