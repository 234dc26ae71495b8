/*
 * Checks two progress interfaces: the defaults of the base class, and the background one, whose
 * modal loop blocks until an event is set. The loop tests mostly run StartModalLoop on a second
 * thread and judge it by whether it returned within a limit. Copies of a background interface
 * share their event, so the last test also ends one object's loop through another.
 */
#include "NUBackgroundInterface.h"
#include "NUNotify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using NyxWeb::CNUBackgroundInterface;

namespace {

// Overrides nothing but Done, so every other call in the test below reaches the base class's own
// version.
class DoneOnly : public CNUBaseInterface {
  public:
    void Done(void*, int) override {}
};

// Runs StartModalLoop on another thread and tells whether it returned within the time.
bool LoopReturnsWithin(CNUBaseInterface& ui, std::chrono::milliseconds limit)
{
    // Written by the loop thread and polled by the calling one, hence atomic.
    std::atomic<bool> returned{false};
    std::thread loop([&] {
        ui.StartModalLoop();
        returned = true;
    });
    const auto until = std::chrono::steady_clock::now() + limit;
    // Polling ends as soon as the loop returns, so a generous limit costs time only when the loop
    // hangs.
    while (!returned && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Read before Cancel, which makes the loop return and would turn a timeout into a success.
    const bool result = returned;
    // A loop that is still waiting must be ended, or join would block forever. After a false
    // result the interface is therefore cancelled, and its loop no longer waits.
    if (!result)
        ui.Cancel();
    loop.join();
    return result;
}

// Soon is spent in full wherever a loop is expected to keep waiting, so it is short. Surely is
// only an upper bound for loops that should end, wide enough for a slow machine.
constexpr auto Soon = std::chrono::milliseconds(50);
constexpr auto Surely = std::chrono::seconds(10);

} // namespace

// OpenInterface answers 0, which a session takes as a refusal, while Init answers 1.
TEST(NUBaseInterface, DefaultsRefuseToOpenButLetDownloadsStart)
{
    DoneOnly ui;
    NyxStringT<wchar_t> url(L"http://h/"), path(L"p");
    EXPECT_EQ(ui.OpenInterface(nullptr, L"t", 1, 2), 0);
    EXPECT_EQ(ui.Init(nullptr, url, path), 1);
    EXPECT_EQ(ui.StartModalLoop(), 0);
    EXPECT_EQ(ui.IsValidInterface(), 0);
    EXPECT_EQ(ui.CloseInterface(), 0);
    // These three return nothing to compare; the defaults just have to accept the calls.
    ui.Intermission();
    ui.UpdateInterface(1, NU_NOTIFY_PROGRESS, 5);
    ui.Cancel();
}

TEST(NUBackgroundInterface, OpensAndIsValid)
{
    CNUBackgroundInterface ui;
    EXPECT_EQ(ui.OpenInterface(nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(ui.IsValidInterface(), 1);
    NyxStringT<wchar_t> url, path;
    EXPECT_EQ(ui.Init(nullptr, url, path), 1);
}

TEST(NUBackgroundInterface, LoopWaitsForDoneAndNeverBlocksAgain)
{
    CNUBackgroundInterface ui;
    EXPECT_FALSE(LoopReturnsWithin(ui, Soon));
    // A fresh object is needed, because the timeout above has cancelled the first one.
    CNUBackgroundInterface second;
    // Done may run before or after the loop begins to wait, and the loop has to end in either
    // order.
    std::thread worker([&] { second.Done(nullptr, 200); });
    EXPECT_TRUE(LoopReturnsWithin(second, Surely));
    worker.join();
    // The event stays set after the first wait, so a later loop returns at once, even within the
    // short limit.
    EXPECT_TRUE(LoopReturnsWithin(second, Soon));
    EXPECT_EQ(second.StartModalLoop(), 1);
}

TEST(NUBackgroundInterface, WhatEndsTheLoop)
{
    // Each action runs before the loop starts, so an ending one must leave the event set for a
    // wait that comes later.
    const struct {
        const char* name;
        void (*act)(CNUBackgroundInterface&);
        bool ends;
    } cases[] = {
        {"Cancel", [](CNUBackgroundInterface& ui) { ui.Cancel(); }, true},
        {"CloseInterface", [](CNUBackgroundInterface& ui) { EXPECT_EQ(ui.CloseInterface(), 1); }, true},
        {"Done", [](CNUBackgroundInterface& ui) { ui.Done(nullptr, 0); }, true},
        {"NU_NOTIFY_DONE", [](CNUBackgroundInterface& ui) { ui.UpdateInterface(7, NU_NOTIFY_DONE, 0); },
         true},
        {"NU_NOTIFY_PROGRESS",
         [](CNUBackgroundInterface& ui) { ui.UpdateInterface(7, NU_NOTIFY_PROGRESS, 40); }, false},
        {"empty NU_NOTIFY_TEXT", [](CNUBackgroundInterface& ui) { ui.UpdateInterface(7, NU_NOTIFY_TEXT, 0); },
         false},
        {"Intermission", [](CNUBackgroundInterface& ui) { ui.Intermission(); }, false},
    };
    for (const auto& c : cases) {
        CNUBackgroundInterface ui;
        c.act(ui);
        // The expected outcome picks the limit: a case that ends gets up to 10 s, one that does
        // not is watched for 50 ms.
        EXPECT_EQ(LoopReturnsWithin(ui, c.ends ? Surely : Soon), c.ends) << c.name;
    }
}

TEST(NUBackgroundInterface, TakesOverPostedTexts)
{
    CNUBackgroundInterface ui;
    // Leak-checked: the text is the receiver's to delete.
    ui.UpdateInterface(7, NU_NOTIFY_TEXT,
                       reinterpret_cast<long long>(new NyxStringT<wchar_t>(L"Connecting")));
    EXPECT_FALSE(LoopReturnsWithin(ui, Soon));
}

TEST(NUBackgroundInterface, CopiesShareOneEventThatOutlivesEveryHolder)
{
    auto* original = new CNUBackgroundInterface;
    CNUBackgroundInterface copy(*original);
    CNUBackgroundInterface assigned;
    assigned = copy;
    // Self-assignment must not let go of the event that the object still needs.
    assigned = assigned;
    delete original;
    EXPECT_FALSE(LoopReturnsWithin(copy, Soon));
    assigned.Done(nullptr, 200);
    EXPECT_TRUE(LoopReturnsWithin(copy, Surely));

    // Assignment drops the target's own event: setting that one no longer reaches it.
    CNUBackgroundInterface other;
    CNUBackgroundInterface target;
    target = other;
    target.Cancel();
    // Nothing was called on other itself, so its loop can end only through the event it shares
    // with target.
    EXPECT_TRUE(LoopReturnsWithin(other, Surely));
}
