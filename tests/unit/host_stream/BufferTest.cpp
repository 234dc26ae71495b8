// Memory::Buffer: appending bytes and streams.
#include "NyxBuffer.h"
#include "StreamFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

using NyxUtils::MemStream;
using NyxUtils::Memory::Buffer;
using namespace StreamTest;

namespace {

std::string Text(const Buffer& b)
{
    // The size is passed along because the data may hold zero bytes; Pattern starts with one.
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

// Gives repeatable bytes, for example 10 * 131 = 1310, shifted right by 3, is 163. The sequence
// repeats only after 2048 bytes, so a piece that is lost, doubled or moved by another distance
// shows in the comparison.
std::string Pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131) >> 3);
    return s;
}

} // namespace

TEST(BufferTest, AppendAddsCountItemsOfSizeBytes)
{
    // The argument asks for room only; the buffer still starts empty.
    Buffer b(16);
    EXPECT_GE(b.GetCapacity(), 16u);
    EXPECT_TRUE(b.IsEmpty());
    b.Append("abc", 3, 1);
    b.Append("xyzw", 2, 2); // fwrite's convention: two items of two bytes
    b.Append(nullptr, 0, 1);
    EXPECT_EQ(Text(b), "abcxyzw");
    // A null pointer is accepted above with zero items, but not once there is a byte to copy.
    EXPECT_THROW(b.Append(nullptr, 1, 1), std::invalid_argument);
    // The product of count and size does not fit in size_t, so the call must throw before it reads
    // from the short literal. Both refused calls leave the contents as they were.
    EXPECT_THROW(b.Append("x", SIZE_MAX / 2, 3), std::length_error);
    EXPECT_EQ(Text(b), "abcxyzw");
}

TEST(BufferTest, CopiesAreIndependentAndMovesTakeTheBytes)
{
    Buffer a;
    a.Append("one", 3, 1);
    Buffer copy = a;
    copy.Append("two", 3, 1);
    EXPECT_EQ(Text(a), "one");
    EXPECT_EQ(Text(copy), "onetwo");
    Buffer moved = std::move(copy);
    EXPECT_EQ(Text(moved), "onetwo");
}

// A memory stream's bytes are copied in place.
TEST(BufferTest, AppendFromTakesEverythingFromThePositionToTheEnd)
{
    std::string data = Pattern(300000);
    NyxUtils::Stream s = MemStream::OpenOnCopy(data.data(), data.size());
    ASSERT_TRUE(s.Seek(1000));
    Buffer b;
    b.Append("head", 4, 1);
    uint64_t appended = 0;
    ASSERT_TRUE(b.AppendFrom(s, &appended));
    // The count covers the bytes this call added, 300000 - 1000 = 299000, and not the four of
    // "head" before them.
    EXPECT_EQ(appended, data.size() - 1000);
    EXPECT_EQ(Text(b), "head" + data.substr(1000));
    EXPECT_EQ(s.GetRemainingSize(), 0u); // the shared stream moved to its end
    // At the end of the stream there is nothing left to add, which is still a success, and the
    // count pointer may be null.
    ASSERT_TRUE(b.AppendFrom(s, nullptr));
    EXPECT_EQ(b.GetSize(), 4 + data.size() - 1000);
}

// Any other stream is read in pieces into the buffer's room.
TEST(BufferTest, AppendFromReadsAForwardStreamInPiecesToItsEnd)
{
    const std::string data = Pattern(700000); // more than the largest read piece
    auto* stream = new ScriptedStream(data, 300000);
    Buffer b;
    b.Append("head", 4, 1);
    uint64_t appended = 0;
    ASSERT_TRUE(b.AppendFrom(Attach(stream), &appended));
    EXPECT_EQ(appended, data.size());
    EXPECT_EQ(Text(b), "head" + data);
}

TEST(BufferTest, AppendFromKeepsWhatArrivedBeforeAReadFailure)
{
    Buffer b;
    uint64_t appended = 0;
    // The result is false although all seven bytes arrived, so a caller must go by the return
    // value and not by the count.
    EXPECT_FALSE(b.AppendFrom(Attach(new ScriptedStream("partial", 3, true)), &appended));
    EXPECT_EQ(Text(b), "partial");
    EXPECT_EQ(appended, 7u);
    // An empty handle fails too, and resets the count so that the 7 of the call before does not
    // linger.
    EXPECT_FALSE(b.AppendFrom(NyxUtils::Stream(), &appended));
    EXPECT_EQ(appended, 0u);
}

TEST(BufferTest, AnAnnouncedSizeIsNotReservedOnTrust)
{
    auto* liar = new ScriptedStream("tiny", 4);
    // The stream announces 2^50 bytes and holds four. The append still succeeds, as the end of the
    // data decides and not the announcement, and the capacity must stay below 2^30.
    liar->announcedSize = uint64_t(1) << 50;
    Buffer b;
    ASSERT_TRUE(b.AppendFrom(Attach(liar)));
    EXPECT_EQ(Text(b), "tiny");
    EXPECT_LT(b.GetCapacity(), size_t(1) << 30);
}
