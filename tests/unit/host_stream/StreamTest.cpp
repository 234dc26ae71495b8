// The stream handle, StreamBase's COM plumbing and defaults, and memory streams.
#include "NyxBuffer.h"
#include "NyxStream.h"
#include "StreamFixtures.h"

#include <gtest/gtest.h>

using namespace StreamTest;
using NyxUtils::MemStream;
using NyxUtils::Stream;

// Drives streams through the handle and, by way of its arrow operator, through the raw COM calls,
// so both layers are checked against the same object. Scripted streams supply what a download
// does, such as short reads, a late failure and no seeking, while memory streams supply seeking
// and writing. A handle holds a counted reference, and the read position belongs to the object,
// not to the handle. ReadAll starts at that position and uses up what is left, so the order of
// reads and seeks inside a test decides what each later check sees.
TEST(StreamHandle, EmptyHandleTestsFalseAndFailsEveryCall)
{
    Stream empty;
    char byte;
    // Starts at 7 so that the zero checked below proves the failing call wrote the count itself.
    uint64_t read = 7;
    EXPECT_FALSE(empty);
    EXPECT_FALSE(empty.Read(&byte, 1, read));
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(empty.Write("x", 1));
    EXPECT_EQ(empty.GetRemainingSize(), 0u);
    EXPECT_TRUE(empty.GetLastErrorMessage().IsEmpty());
}

// The destructor of the scripted stream is protected, so the object can go away only through its
// reference count; the counter it raises shows exactly when that happens.
TEST(StreamHandle, AttachTakesTheFirstReferenceAndTheLastHandleFreesTheObject)
{
    int destroyed = 0;
    Stream a = Attach(new ScriptedStream("abcdef", 2, false, &destroyed));
    {
        Stream b = a; // copies share the object and its position
        uint64_t read = 0;
        char piece[2];
        ASSERT_TRUE(b.Read(piece, 2, read));
        // The handle b has taken "ab", which moved the shared position to 2, so reading through a
        // yields only the remaining four bytes.
        EXPECT_EQ(ReadAll(a), "cdef");
        Stream moved = std::move(b);
        // Moving hands the reference over without adding one, which leaves the source handle
        // empty.
        EXPECT_FALSE(b);
        EXPECT_TRUE(moved);
    }
    // Both inner handles are gone here, yet a still holds its reference, so nothing may have been
    // destroyed.
    EXPECT_EQ(destroyed, 0);
    a.Release();
    EXPECT_FALSE(a);
    EXPECT_EQ(destroyed, 1);
}

// Each successful QueryInterface adds a reference the caller must give back. With the handle's own
// that makes three, and the object has to survive until the third release, whichever interface it
// comes through.
TEST(StreamHandle, QueryInterfaceSharesOneCountAcrossBothInterfaces)
{
    int destroyed = 0;
    Stream s = Attach(new ScriptedStream("", 1, false, &destroyed));
    void* info = nullptr;
    void* unknown = nullptr;
    ASSERT_EQ(s->QueryInterface(NyxUtils::IID_IStreamInfo, &info), S_OK);
    ASSERT_EQ(s->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<void*>(s.Get()));
    // A non-null start value shows that a refused query clears the out pointer instead of leaving
    // it as it was.
    void* other = reinterpret_cast<void*>(1);
    const GUID unknownInterface = {1, 2, 3, {4}};
    EXPECT_EQ(s->QueryInterface(unknownInterface, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    s.Release();
    EXPECT_EQ(destroyed, 0);
    // A void pointer must be cast back to the interface that was asked for, because the bases of
    // one object can lie at different addresses.
    static_cast<NyxUtils::IStreamInfo*>(info)->Release();
    EXPECT_EQ(destroyed, 0);
    static_cast<IUnknown*>(unknown)->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(StreamBaseDefaults, UnsupportedOperationsFailWithoutSideEffects)
{
    Stream s = Attach(new ScriptedStream("data", 4));
    // The out values here and below start as something other than the expected result, so a call
    // that fails without setting them would be noticed.
    ULONG written = 9;
    ULARGE_INTEGER size{};
    size.QuadPart = 1;
    IStream* clone = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(s->Write("x", 1, &written), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(s->SetSize(size), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Commit(STGC_DEFAULT), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->LockRegion(size, size, LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->UnlockRegion(size, size, LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(s->Revert(), S_OK);
    // The full text still comes out, so none of the refused calls moved the position.
    EXPECT_EQ(ReadAll(s), "data");
}

TEST(StreamBaseDefaults, StatFillsTypeModeAndNameInTaskMemory)
{
    auto* raw = new ScriptedStream("12345", 5);
    // The name is a field of the fixture and out of the handle's reach, so it is set through the
    // raw pointer, which stays valid as long as s holds its reference.
    raw->name = L"body.bin";
    Stream s = Attach(raw);
    STATSTG stat;
    ASSERT_EQ(s->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.grfMode, static_cast<DWORD>(STGM_READ));
    EXPECT_EQ(stat.cbSize.QuadPart, 5u);
    ASSERT_NE(stat.pwcsName, nullptr);
    EXPECT_STREQ(stat.pwcsName, L"body.bin");
    // The name is allocated for the caller, who has to free it with the COM task allocator.
    CoTaskMemFree(stat.pwcsName);
    // The structure still carries the freed pointer from the first call, so the null check below
    // proves that the field is written even when no name is wanted.
    ASSERT_EQ(s->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(s->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
}

TEST(StreamBaseDefaults, ReadFailureLeavesItsTextForTheHandle)
{
    Stream s = Attach(new ScriptedStream("ab", 8, true));
    char piece[8];
    uint64_t read = 0;
    // Asks for 8 bytes and gets the 2 there are, which counts as success; the scripted failure
    // comes only with a read that starts at the end.
    ASSERT_TRUE(s.Read(piece, sizeof piece, read));
    EXPECT_TRUE(s.GetLastErrorMessage().IsEmpty());
    EXPECT_FALSE(s.Read(piece, sizeof piece, read));
    EXPECT_EQ(s.GetLastErrorMessage(), L"scripted failure");
}

TEST(StreamBaseDefaults, CopyToMovesTheRequestedBytesInPieces)
{
    std::string data(200000, '\0');
    // The pattern repeats every 256 bytes. A lost or doubled piece of 5000 shifts it by 136 (5000
    // - 19 * 256), so the comparison would catch it.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    Stream source = Attach(new ScriptedStream(data, 5000));
    Stream target = MemStream::Create();
    ULARGE_INTEGER want{}, read{}, written{};
    // One byte more than thirty source pieces, so the last read has to be cut to what is still
    // wanted; otherwise bytes meant for later readers would be lost.
    want.QuadPart = 150001;
    ASSERT_EQ(source->CopyTo(target.Get(), want, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 150001u);
    EXPECT_EQ(written.QuadPart, 150001u);
    // Writing left the target at its end, so it must be rewound before it can be read back.
    ASSERT_TRUE(target.Seek(0));
    EXPECT_EQ(ReadAll(target), data.substr(0, 150001));
    // The source stands right behind the copied part and still delivers its last 49999 bytes.
    EXPECT_EQ(ReadAll(source), data.substr(150001));
}

TEST(StreamHandle, RemainingSizeCountsFromThePosition)
{
    Stream mem = MemStream::OpenOnCopy("0123456789", 10);
    char piece[4];
    uint64_t read = 0;
    ASSERT_TRUE(mem.Read(piece, 4, read));
    EXPECT_EQ(mem.GetRemainingSize(), 6u);
    ASSERT_TRUE(mem.Seek(0, STREAM_SEEK_END));
    EXPECT_EQ(mem.GetRemainingSize(), 0u);
    ASSERT_TRUE(mem.Seek(20)); // past the end: nothing remains, not a negative count
    EXPECT_EQ(mem.GetRemainingSize(), 0u);

    // A forward-only stream that only tells its position and its announced size.
    auto* download = new ScriptedStream("abc", 3);
    // The announced size replaces the real length of 3 in Stat. What remains is therefore 1000 -
    // 0, a promise of the sender and not a count of bytes that will arrive.
    download->announcedSize = 1000;
    Stream forward = Attach(download);
    EXPECT_EQ(forward.GetRemainingSize(), 1000u);
    EXPECT_FALSE(forward.IsSeekable());
    EXPECT_TRUE(mem.IsSeekable());
}

// The handle does not loop to fill the buffer: 8 bytes asked, 3 given. Code that needs them all
// must repeat the call until it reads zero, as ReadAll does.
TEST(StreamHandle, ReadIsOneUnderlyingReadSoShortReadsPassThrough)
{
    Stream s = Attach(new ScriptedStream("abcdefgh", 3));
    char piece[8];
    uint64_t read = 0;
    ASSERT_TRUE(s.Read(piece, sizeof piece, read));
    EXPECT_EQ(read, 3u);
}

TEST(MemStreamTest, OpenOnCopyOwnsItsBytes)
{
    std::string source = "hello";
    Stream s = MemStream::OpenOnCopy(source.data(), source.size());
    // Changing the source after opening tells a copy from a reference; clearing the buffer below
    // does the same for the other overload.
    source[0] = 'J';
    EXPECT_EQ(ReadAll(s), "hello");

    NyxUtils::Memory::Buffer buffer;
    buffer.Append("xyz", 3, 1);
    Stream fromBuffer = MemStream::OpenOnCopy(buffer);
    buffer.Clear();
    EXPECT_EQ(ReadAll(fromBuffer), "xyz");
    // A null pointer is accepted together with length zero and gives an empty stream.
    EXPECT_EQ(ReadAll(MemStream::OpenOnCopy(nullptr, 0)), "");
}

// The stream works on the vector's own bytes, so the vector must outlive it.
TEST(MemStreamTest, OpenOnRefReadsTheVectorInPlaceAndRefusesWrites)
{
    std::vector<uint8_t> bytes = {'a', 'b', 'c'};
    Stream s = MemStream::OpenOnRef(bytes);
    bytes[1] = 'X'; // seen through the stream: no copy was made
    EXPECT_EQ(ReadAll(s), "aXc");
    ULONG written = 5;
    EXPECT_EQ(s->Write("z", 1, &written), STG_E_ACCESSDENIED);
    // The requested size is zero, so an accepted call would have emptied the vector; the size
    // check at the end rules that out.
    ULARGE_INTEGER size{};
    EXPECT_EQ(s->SetSize(size), STG_E_ACCESSDENIED);
    EXPECT_EQ(bytes.size(), 3u);
}

TEST(MemStreamTest, SeekTable)
{
    struct Case {
        int64_t offset;
        DWORD origin;
        bool ok;
        uint64_t position;
    };
    // Each case starts at position 2 of 6 bytes. One back from there is 1, and six back from the
    // end is 0, but seven back lies before the start and is refused. Position 10 is past the end
    // and allowed. Origin 3 is none of the three known ones, and the largest offset added to the
    // end would overflow.
    const Case cases[] = {
        {3, STREAM_SEEK_SET, true, 3},          {-1, STREAM_SEEK_CUR, true, 1},
        {0, STREAM_SEEK_END, true, 6},          {-6, STREAM_SEEK_END, true, 0},
        {-7, STREAM_SEEK_END, false, 0},        {-1, STREAM_SEEK_SET, false, 0},
        {10, STREAM_SEEK_SET, true, 10},        {0, 3, false, 0},
        {INT64_MAX, STREAM_SEEK_END, false, 0},
    };
    for (const Case& c : cases) {
        Stream s = MemStream::OpenOnCopy("abcdef", 6);
        ASSERT_TRUE(s.Seek(2));
        uint64_t position = 99;
        EXPECT_EQ(s.Seek(c.offset, c.origin, &position), c.ok) << c.offset << " from " << c.origin;
        // A refused seek must leave the position at 2.
        EXPECT_EQ(s.GetPosition(), c.ok ? c.position : 2) << c.offset << " from " << c.origin;
    }
}

// Writing at 5 after three bytes makes the size 6 and fills offsets 3 and 4 with zeros. The later
// write at 1 replaces a byte and does not lengthen the stream.
TEST(MemStreamTest, WritesGrowTheStreamAndAGapReadsAsZeros)
{
    Stream s = MemStream::Create();
    ASSERT_TRUE(s.Write("abc", 3));
    ASSERT_TRUE(s.Seek(5));
    ASSERT_TRUE(s.Write("z", 1));
    ASSERT_TRUE(s.Seek(1));
    ASSERT_TRUE(s.Write("B", 1));
    EXPECT_EQ(s.GetSize(), 6u);
    ASSERT_TRUE(s.Seek(0));
    // The length is given because the expected text holds zero bytes, at which a plain literal
    // would end.
    EXPECT_EQ(ReadAll(s), std::string("aBc\0\0z", 6));
    char byte;
    uint64_t read = 1;
    EXPECT_TRUE(s.Read(&byte, 1, read)); // at the end: success with nothing
    EXPECT_EQ(read, 0u);
}
