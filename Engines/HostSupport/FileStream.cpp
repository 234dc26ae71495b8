// File streams over the Win32 file functions, so one source serves every platform.
#include "NyxPath.h"
#include "NyxStream.h"
#include "StreamChecks.h"

#include <windows.h>

namespace NyxUtils {

namespace {

class Win32FileStream final : public StreamBase {
  public:
    Win32FileStream(HANDLE handle, NyxStringT<wchar_t> filePath, bool canWrite)
        : file(handle), path(std::move(filePath)), writable(canWrite)
    {
    }

    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        if (read)
            *read = 0;
        if (!buffer && size)
            return STG_E_INVALIDPOINTER;
        // ReadFile may give less than asked before the end; the stream reads on until it is full.
        ULONG done = 0;
        while (done < size) {
            DWORD got = 0;
            if (!ReadFile(file, static_cast<char*>(buffer) + done, size - done, &got, nullptr))
                return Failure(L"Cannot read the file", STG_E_READFAULT);
            if (got == 0)
                break;
            done += got;
        }
        if (read)
            *read = done;
        return S_OK;
    }

    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (HRESULT refused = CheckWrite(buffer, size, written, writable); FAILED(refused))
            return refused;
        DWORD put = 0;
        BOOL ok = WriteFile(file, buffer, size, &put, nullptr);
        if (written)
            *written = put;
        if (!ok || put != size)
            return Failure(L"Cannot write the file",
                           GetLastError() == ERROR_DISK_FULL ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT);
        return S_OK;
    }

    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        // The stream origins have the values of FILE_BEGIN, FILE_CURRENT and FILE_END.
        if (origin > STREAM_SEEK_END)
            return STG_E_INVALIDFUNCTION;
        LARGE_INTEGER position{};
        if (!SetFilePointerEx(file, move, &position, origin))
            return GetLastError() == ERROR_NEGATIVE_SEEK || GetLastError() == ERROR_INVALID_PARAMETER
                       ? STG_E_INVALIDFUNCTION
                       : Failure(L"Cannot seek in the file", STG_E_SEEKERROR);
        if (newPosition)
            newPosition->QuadPart = static_cast<uint64_t>(position.QuadPart);
        return S_OK;
    }

    STDMETHODIMP SetSize(ULARGE_INTEGER size) override
    {
        if (!writable)
            return STG_E_ACCESSDENIED;
        LARGE_INTEGER here{}, zero{}, end{};
        end.QuadPart = static_cast<LONGLONG>(size.QuadPart);
        bool ok = SetFilePointerEx(file, zero, &here, FILE_CURRENT) &&
                  SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
        SetFilePointerEx(file, here, nullptr, FILE_BEGIN);
        return ok ? S_OK : Failure(L"Cannot change the file's size", STG_E_MEDIUMFULL);
    }

    STDMETHODIMP Commit(DWORD) override
    {
        if (!writable)
            return STG_E_ACCESSDENIED;
        return FlushFileBuffers(file) ? S_OK : Failure(L"Cannot flush the file", STG_E_WRITEFAULT);
    }

    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override
    {
        HRESULT result = StreamBase::Stat(stat, flags);
        if (FAILED(result))
            return result;
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(file, &size) || !GetFileTime(file, &stat->ctime, &stat->atime, &stat->mtime)) {
            CoTaskMemFree(stat->pwcsName);
            stat->pwcsName = nullptr;
            return Failure(L"Cannot query the file", STG_E_ACCESSDENIED);
        }
        stat->cbSize.QuadPart = static_cast<uint64_t>(size.QuadPart);
        stat->grfMode = writable ? STGM_READWRITE : STGM_READ;
        return result;
    }

    bool IsSeekable() const override { return true; }

  protected:
    ~Win32FileStream() override { CloseHandle(file); }
    NyxStringT<wchar_t> GetStreamName() const override { return path; }

  private:
    // Records the system's text for the last error with what was being done, and returns the
    // stream failure result.
    HRESULT Failure(const wchar_t* action, HRESULT result)
    {
        NyxStringT<wchar_t> message(action);
        NyxStringT<wchar_t> reason = SystemIO::Error::GetMessageW(GetLastError(), nullptr, 0);
        if (!reason.IsEmpty())
            message += L": " + reason;
        SetLastErrorMessage(message);
        return result;
    }

    const HANDLE file;
    const NyxStringT<wchar_t> path;
    const bool writable;
};

Stream Open(const NyxStringT<wchar_t>& path, DWORD access, DWORD share, DWORD disposition)
{
    // A zero inside the name would make the system open a shorter, different path.
    if (path.View().find(L'\0') != std::wstring_view::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    if (path.IsEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    HANDLE file = CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    Stream stream;
    stream.Attach(new Win32FileStream(file, path, (access & GENERIC_WRITE) != 0));
    return stream;
}

} // namespace

Stream FileStream::Create(const NyxStringT<wchar_t>& path)
{
    return Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
}

// Others may go on writing or even delete the file while it is read: a reader should not lock out
// the program whose file it is.
Stream FileStream::OpenForRead(const NyxStringT<wchar_t>& path)
{
    return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
}

} // namespace NyxUtils
