#pragma once
// Shared value types of the host: NyxUtils::TimeDelta, RepeatingCallback and Delegate.
//
// Choices made here:
// - TimeDelta is one signed 64-bit count of 100-nanosecond ticks (the Windows file-time unit), so it
//   passes by value in one register; 0 means "none". Durations convert in, truncated toward zero.
// - Calling an empty RepeatingCallback or an unset Delegate gives a value-initialised result (false
//   for bool) instead of failing: callers test first, and a forgotten test must not crash.
// - A Delegate is a target pointer and a function taking that target first. It counts as set when
//   either is not null, as the host's own delegates do; calling one whose function is null gives
//   the value-initialised result.
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace NyxUtils {

class TimeDelta {
  public:
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

    constexpr TimeDelta() = default;
    template <typename Rep, typename Period>
    constexpr TimeDelta(std::chrono::duration<Rep, Period> span)
        : ticks(std::chrono::duration_cast<Ticks>(span).count())
    {
    }

    static constexpr TimeDelta FromTicks(int64_t count) { return TimeDelta(Ticks(count)); }
    static constexpr TimeDelta FromMilliseconds(int64_t ms) { return std::chrono::milliseconds(ms); }
    static constexpr TimeDelta FromSeconds(int64_t s) { return std::chrono::seconds(s); }

    constexpr int64_t GetTicks() const { return ticks; }
    // Whole milliseconds, truncated toward zero.
    constexpr int64_t InMilliseconds() const { return ticks / 10'000; }
    constexpr int64_t InSeconds() const { return ticks / 10'000'000; }
    constexpr Ticks ToDuration() const { return Ticks(ticks); }
    constexpr bool IsZero() const { return ticks == 0; }

    friend constexpr bool operator==(TimeDelta, TimeDelta) = default;
    friend constexpr auto operator<=>(TimeDelta, TimeDelta) = default;
    friend constexpr TimeDelta operator+(TimeDelta a, TimeDelta b) { return FromTicks(a.ticks + b.ticks); }
    friend constexpr TimeDelta operator-(TimeDelta a, TimeDelta b) { return FromTicks(a.ticks - b.ticks); }

  private:
    int64_t ticks = 0;
};

template <typename Signature> class RepeatingCallback;

// A copyable callable that may be empty; copies share nothing but the callable's own state.
template <typename R, typename... Args> class RepeatingCallback<R(Args...)> {
  public:
    RepeatingCallback() = default;
    RepeatingCallback(std::nullptr_t) {}
    template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, RepeatingCallback> && std::is_invocable_r_v<R, F&, Args...>)
        RepeatingCallback(F&& f)
        : fn(std::forward<F>(f))
    {
    }

    bool IsEmpty() const { return !fn; }
    explicit operator bool() const { return static_cast<bool>(fn); }
    void Reset() { fn = nullptr; }

    R Run(Args... args) const
    {
        if (!fn)
            return R();
        return fn(std::forward<Args>(args)...);
    }
    R operator()(Args... args) const { return Run(std::forward<Args>(args)...); }

  private:
    std::function<R(Args...)> fn;
};

template <typename Signature> class Delegate;

template <typename R, typename... Args> class Delegate<R(Args...)> {
  public:
    using Function = R (*)(void* target, Args...);

    Delegate() = default;
    Delegate(void* target, Function function) : target(target), function(function) {}

    // A member function bound to an object: Delegate<R(A)>::FromMethod<&T::Method>(&object).
    template <auto Method, typename T> static Delegate FromMethod(T* object)
    {
        return Delegate(const_cast<void*>(static_cast<const void*>(object)), [](void* t, Args... args) -> R {
            return (static_cast<T*>(t)->*Method)(std::forward<Args>(args)...);
        });
    }
    // A free function, with no target: Delegate<R(A)>::FromFunction<&Function>().
    template <R (*Free)(Args...)> static Delegate FromFunction()
    {
        return Delegate(nullptr, [](void*, Args... args) -> R { return Free(std::forward<Args>(args)...); });
    }
    // Any callable object that outlives the delegate (a lambda in a test, a functor member).
    template <typename T> static Delegate FromCallable(T& callable)
    {
        return Delegate(static_cast<void*>(&callable), [](void* t, Args... args) -> R {
            return (*static_cast<T*>(t))(std::forward<Args>(args)...);
        });
    }

    bool IsSet() const { return target != nullptr || function != nullptr; }
    explicit operator bool() const { return IsSet(); }
    void* GetTarget() const { return target; }
    Function GetFunction() const { return function; }

    R operator()(Args... args) const
    {
        if (!function)
            return R();
        return function(target, std::forward<Args>(args)...);
    }

  private:
    void* target = nullptr;
    Function function = nullptr;
};

} // namespace NyxUtils
