// NyxUtils::TimeDelta, RepeatingCallback and Delegate.
#include <NyxCallback.h>
#include <NyxString.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using NyxUtils::TimeDelta;

// Checks the time span type and the two kinds of callable wrapper, mainly at their edges: rounding
// of negative and partial values, and calls on something empty. A span is a signed count of
// 100-nanosecond ticks, 10,000 to the millisecond, and both conversions cut toward zero, so 199 ns
// is 1 tick and -19,999 ticks are -1 ms, not -2. Calling an empty callback or delegate is allowed
// and gives a default result.
TEST(TimeDelta, TicksOfOneHundredNanoseconds)
{
    static_assert(sizeof(TimeDelta) == sizeof(int64_t));
    EXPECT_EQ(TimeDelta(std::chrono::seconds(2)).GetTicks(), 20'000'000);
    EXPECT_EQ(TimeDelta(std::chrono::milliseconds(-1500)).InMilliseconds(), -1500);
    EXPECT_EQ(TimeDelta(std::chrono::nanoseconds(199)).GetTicks(), 1) << "truncated toward zero";
    EXPECT_EQ(TimeDelta::FromTicks(-19'999).InMilliseconds(), -1) << "truncated toward zero";
    EXPECT_TRUE(TimeDelta().IsZero());
    EXPECT_LT(TimeDelta::FromSeconds(1), TimeDelta::FromMilliseconds(1001));
}

TEST(RepeatingCallback, EmptyOrCallableAndCopiesCallTheSameTarget)
{
    NyxUtils::RepeatingCallback<bool(uint64_t, uint64_t)> empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty);
    EXPECT_FALSE(empty(1, 2)) << "an empty callback declines";

    int calls = 0;
    // The counter is captured by reference, so calls through the copy and through the original add
    // up in the same variable.
    NyxUtils::RepeatingCallback<bool(uint64_t, uint64_t)> progress = [&](uint64_t done, uint64_t total) {
        ++calls;
        return done < total;
    };
    auto copy = progress;
    EXPECT_TRUE(copy);
    EXPECT_TRUE(copy(1, 2));
    EXPECT_FALSE(progress.Run(2, 2));
    EXPECT_EQ(calls, 2);
}

// Target for a bound method; the prefix in its result shows that the call reached this very
// object.
struct Extractor {
    NyxStringT<wchar_t> Extract(const int& code)
    {
        return prefix + NyxStringT<wchar_t>(std::to_string(code).c_str());
    }
    NyxStringT<wchar_t> prefix;
};

NyxStringT<wchar_t> Plain(const int&)
{
    return L"plain";
}

TEST(Delegate, SetWhenTargetOrFunctionIsSet)
{
    using D = NyxUtils::Delegate<NyxStringT<wchar_t>(const int&)>;
    EXPECT_FALSE(D().IsSet());
    EXPECT_TRUE(D().operator()(1).IsEmpty()) << "an unset delegate gives an empty result";

    Extractor e{L"code "};
    // The method is fixed at compile time and the object is passed by address, so e must live as
    // long as the delegate is called.
    D method = D::FromMethod<&Extractor::Extract>(&e);
    EXPECT_TRUE(method.IsSet());
    EXPECT_EQ(method(42), L"code 42");

    D free = D::FromFunction<&Plain>();
    EXPECT_TRUE(free.IsSet());
    // A free function has no object, so being set cannot depend on the target alone.
    EXPECT_EQ(free.GetTarget(), nullptr);
    EXPECT_EQ(free(0), L"plain");

    // A target without a function counts as set, yet calling it gives an empty result; IsSet is no
    // proof that something will run.
    D targetOnly(&e, nullptr);
    EXPECT_TRUE(targetOnly.IsSet());
    EXPECT_TRUE(targetOnly(1).IsEmpty());

    auto lambda = [](const int& v) { return NyxStringT<wchar_t>(v > 0 ? L"positive" : L"other"); };
    EXPECT_EQ(D::FromCallable(lambda)(3), L"positive");
}

} // namespace
