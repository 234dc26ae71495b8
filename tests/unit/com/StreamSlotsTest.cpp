// A small COM object called through the IStream slots, as a host's stream tools call it.
#include <objidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A memory stream; counts its own destruction.
class MemoryStream final : public IStream {
  public:
    // The object starts with one reference, owned by whoever created it. The counter is held by
    // reference and must outlive the stream, since the destructor writes to it.
    explicit MemoryStream(int& destroyed) : destroyed(destroyed) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISequentialStream) &&
            !IsEqualIID(riid, IID_IStream))
            return E_NOINTERFACE;
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The result is kept in a local because the members no longer exist after delete this.
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        // The inner min keeps the subtraction from wrapping when the position lies past the end:
        // with 6 bytes and position 10 it gives 6 - 6 = 0. With 6 bytes, position 2 and a request
        // for 8, the count is 4.
        const ULONG count =
            static_cast<ULONG>(std::min<size_t>(size, data.size() - std::min(position, data.size())));
        std::memcpy(buffer, data.data() + position, count);
        position += count;
        if (read)
            *read = count;
        // S_FALSE is still a success code; it tells the caller that fewer bytes came than were
        // asked for.
        return count < size ? S_FALSE : S_OK;
    }
    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        // Grows the data only when the write passes the end, so overwriting in the middle keeps
        // the tail. If the position was beyond the end, resize fills the gap with zero bytes.
        if (position + size > data.size())
            data.resize(position + size);
        std::memcpy(data.data() + position, buffer, size);
        position += size;
        if (written)
            *written = size;
        return S_OK;
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        // An unknown origin also lands on the data size here, but it is rejected by the next check
        // before the base is used.
        const long long base = origin == STREAM_SEEK_SET   ? 0
                               : origin == STREAM_SEEK_CUR ? position
                                                           : data.size();
        if (origin > STREAM_SEEK_END)
            return STG_E_INVALIDFUNCTION;
        // Only positions before the start are refused. A position past the end is allowed, and
        // Read and Write both cope with it. With 6 bytes, moving -2 from the end gives 4.
        if (base + move.QuadPart < 0)
            return STG_E_SEEKERROR;
        position = static_cast<size_t>(base + move.QuadPart);
        if (newPosition)
            newPosition->QuadPart = position;
        return S_OK;
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        // The position is left alone even when the data shrinks below it; Read then returns no
        // bytes.
        data.resize(size.QuadPart);
        return S_OK;
    }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override
    {
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = data.size();
        if (!(flags & STATFLAG_NONAME)) {
            // The caller owns this name and must release it with CoTaskMemFree. The size of the
            // literal includes its terminator, so the copy is a complete string.
            stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(L"memory")));
            std::memcpy(stat->pwcsName, L"memory", sizeof(L"memory"));
        }
        return S_OK;
    }
    STDMETHODIMP Clone(IStream** stream) override
    {
        *stream = nullptr;
        return E_NOTIMPL;
    }

  private:
    // Private, so the stream cannot live on the stack or be deleted from outside; Release is the
    // way it ends.
    ~MemoryStream() { ++destroyed; }
    int& destroyed;
    ULONG references = 1;
    std::string data;
    size_t position = 0;
};

// Calls slot `index` of the object's table directly, as a caller compiled elsewhere would.
template <typename Result, typename... Args> Result CallSlot(void* object, size_t index, Args... args)
{
    using Function = Result (*)(void*, Args...);
    // The object's first word points to its function table. The object is passed explicitly as the
    // first argument, where a member function expects this. Argument types are deduced from the
    // call and become the function's signature, so callers must pass the exact parameter types, as
    // with ULONG{6}.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Function>(table[index])(object, args...);
}

} // namespace

TEST(ComStream, QueryInterfaceGivesEveryBaseAndCountsReferences)
{
    int destroyed = 0;
    IStream* stream = new MemoryStream(destroyed);
    void* object = nullptr;
    for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
        ASSERT_EQ(stream->QueryInterface(*iid, &object), S_OK);
        EXPECT_EQ(object, stream);
        // Gives back the reference QueryInterface added, so that the single Release at the end of
        // the test reaches zero.
        static_cast<IUnknown*>(object)->Release();
    }
    const IID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    // Starts out non-null, so the null seen afterwards proves that the failed call cleared it.
    object = stream;
    EXPECT_EQ(stream->QueryInterface(other, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(ComStream, SlotsAreInComOrder)
{
    int destroyed = 0;
    IStream* stream = new MemoryStream(destroyed);
    // 0 QueryInterface, 1 AddRef, 2 Release, 3 Read, 4 Write, 5 Seek, 6 SetSize, 7 CopyTo, 8 Commit,
    // 9 Revert, 10 LockRegion, 11 UnlockRegion, 12 Stat, 13 Clone.
    EXPECT_EQ(CallSlot<ULONG>(stream, 1), 2u);
    ULONG count = 0;
    EXPECT_EQ(CallSlot<HRESULT>(stream, 4, static_cast<const void*>("abcdef"), ULONG{6}, &count), S_OK);
    EXPECT_EQ(count, 6u);
    LARGE_INTEGER move;
    move.QuadPart = 2;
    ULARGE_INTEGER position;
    EXPECT_EQ(CallSlot<HRESULT>(stream, 5, move, DWORD{STREAM_SEEK_SET}, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 2u);
    char buffer[8] = {};
    // Only four of the six bytes follow position 2, so a request for eight is a short read.
    EXPECT_EQ(CallSlot<HRESULT>(stream, 3, static_cast<void*>(buffer), ULONG{8}, &count), S_FALSE);
    EXPECT_EQ(std::string(buffer, count), "cdef");
    STATSTG stat;
    EXPECT_EQ(CallSlot<HRESULT>(stream, 12, &stat, DWORD{STATFLAG_DEFAULT}), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, 6u);
    EXPECT_STREQ(stat.pwcsName, L"memory");
    CoTaskMemFree(stat.pwcsName);
    // Set to a real pointer first, so the check for null shows that Clone wrote to it.
    IStream* clone = stream;
    EXPECT_EQ(CallSlot<HRESULT>(stream, 13, &clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(CallSlot<ULONG>(stream, 2), 1u);
    EXPECT_EQ(CallSlot<ULONG>(stream, 2), 0u);
    EXPECT_EQ(destroyed, 1);
}

// S_FALSE is the case to watch: it is not S_OK, yet SUCCEEDED must accept it, because only
// negative values are failures.
TEST(ComResults, MacrosAndConversions)
{
    struct Case {
        HRESULT value;
        bool succeeded;
    } cases[] = {
        {S_OK, true}, {S_FALSE, true}, {E_FAIL, false}, {E_NOINTERFACE, false}, {STG_E_SEEKERROR, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(SUCCEEDED(c.value), c.succeeded) << c.value;
        EXPECT_EQ(FAILED(c.value), !c.succeeded) << c.value;
    }
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
    // Zero must pass through unchanged, while other Win32 codes gain the failure bit and the Win32
    // facility.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    EXPECT_EQ(HRESULT_CODE(E_INVALIDARG), ERROR_INVALID_PARAMETER);
    // A request for zero bytes still yields a block that has to be freed, whereas freeing null
    // does nothing.
    void* block = CoTaskMemAlloc(0);
    EXPECT_NE(block, nullptr);
    CoTaskMemFree(block);
    CoTaskMemFree(nullptr);
}
