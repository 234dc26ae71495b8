// CFile over the Win32 file functions.
#include <afx.h>

// Runs file operations on one Win32 handle and turns failed calls into thrown CFileException
// pointers. Open differs: it returns FALSE and fills an optional error object, which the
// constructor taking a name turns into a throw. A handle equal to hFileNull means closed; Open
// requires that state, and Close and Abort restore it. m_bCloseOnDelete records whether the
// destructor owns the handle.
const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

namespace {

// The access mode is a number within these bits, not a set of separate flags, so it is masked and
// compared whole.
constexpr UINT accessMask = 0x0003;
constexpr UINT shareMask = 0x0070;

bool AccessOf(UINT flags, DWORD& access)
{
    switch (flags & accessMask) {
    case CFile::modeRead:
        access = GENERIC_READ;
        return true;
    case CFile::modeWrite:
        access = GENERIC_WRITE;
        return true;
    case CFile::modeReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        return true;
    default:
        return false;
    }
}

// The modes say what others are denied, the Win32 flags what they are allowed, so denying writes
// becomes FILE_SHARE_READ. No mode grants FILE_SHARE_DELETE.
bool ShareOf(UINT flags, DWORD& share)
{
    switch (flags & shareMask) {
    case CFile::shareCompat: // 32-bit MFC maps compatibility mode to exclusive
    case CFile::shareExclusive:
        share = 0;
        return true;
    case CFile::shareDenyWrite:
        share = FILE_SHARE_READ;
        return true;
    case CFile::shareDenyRead:
        share = FILE_SHARE_WRITE;
        return true;
    case CFile::shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        return true;
    default:
        return false;
    }
}

DWORD AttributesOf(UINT flags)
{
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (flags & CFile::osNoBuffer)
        attributes |= FILE_FLAG_NO_BUFFERING;
    if (flags & CFile::osWriteThrough)
        attributes |= FILE_FLAG_WRITE_THROUGH;
    if (flags & CFile::osRandomAccess)
        attributes |= FILE_FLAG_RANDOM_ACCESS;
    if (flags & CFile::osSequentialScan)
        attributes |= FILE_FLAG_SEQUENTIAL_SCAN;
    return attributes;
}

BOOL RefuseOpen(DWORD code, LPCTSTR fileName, CFileException* error)
{
    if (error) {
        error->m_lOsError = static_cast<LONG>(code);
        error->m_cause = CFileException::OsErrorToException(static_cast<LONG>(code));
        error->m_strFileName = fileName ? fileName : L"";
    }
    // Set last, so that the string assignment above cannot disturb the code the caller reads.
    SetLastError(code);
    return FALSE;
}

} // namespace

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

// The handle stays the caller's: the destructor leaves it open, though an explicit Close still
// closes it.
CFile::CFile(HANDLE file) : m_hFile(file), m_bCloseOnDelete(FALSE) {}

// After the delegated constructor the object counts as constructed, so a throw here still runs the
// destructor, which finds hFileNull and does nothing.
CFile::CFile(LPCTSTR fileName, UINT openFlags) : CFile()
{
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName.c_str());
}

CFile::~CFile()
{
    // Abort is used because Close may throw, which a destructor must not do.
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        Abort();
}

BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error)
{
    // An object that already has a file is refused, so its handle is not lost by overwriting.
    if (m_hFile != hFileNull)
        return RefuseOpen(ERROR_INVALID_OPERATION, fileName, error);
    DWORD access = 0;
    DWORD share = 0;
    if (!fileName || !AccessOf(openFlags, access) || !ShareOf(openFlags, share))
        return RefuseOpen(ERROR_INVALID_PARAMETER, fileName, error);
    // modeCreate alone empties an existing file; adding modeNoTruncate keeps its contents. Without
    // modeCreate the file must exist, and modeNoTruncate changes nothing.
    const DWORD disposition = (openFlags & modeCreate)
                                  ? ((openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS)
                                  : OPEN_EXISTING;
    // Child processes can inherit the handle unless modeNoInherit is given.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr,
                                 (openFlags & modeNoInherit) ? FALSE : TRUE};
    const HANDLE file =
        ::CreateFileW(fileName, access, share, &security, disposition, AttributesOf(openFlags), nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return RefuseOpen(GetLastError(), fileName, error);
    // Members change only after success, so a failed Open leaves the object closed and usable for
    // another try.
    m_hFile = file;
    m_bCloseOnDelete = TRUE;
    m_strFileName = fileName;
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count)
{
    if (count == 0)
        return 0;
    DWORD read = 0;
    if (!::ReadFile(m_hFile, buffer, count, &read, nullptr))
        ThrowLastError();
    // Fewer bytes than asked for, or 0 at the end of the file, is a normal result and not an
    // exception.
    return read;
}

void CFile::Write(const void* buffer, UINT count)
{
    if (count == 0)
        return;
    DWORD written = 0;
    if (!::WriteFile(m_hFile, buffer, count, &written, nullptr))
        ThrowLastError();
    // A write that succeeds but falls short is reported as a full disk, with -1 because there is
    // no system error to pass on.
    if (written != count)
        AfxThrowFileException(CFileException::diskFull, -1, m_strFileName.c_str());
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    if (from > end)
        AfxThrowFileException(CFileException::badSeek, ERROR_INVALID_PARAMETER, m_strFileName.c_str());
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!::SetFilePointerEx(m_hFile, distance, &position, from))
        ThrowLastError();
    return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const
{
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(m_hFile, &size))
        ThrowLastError();
    return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG newLength)
{
    // SetEndOfFile cuts or extends at the file pointer, so the pointer moves first. It stays at
    // the new end; the earlier position is not restored.
    Seek(static_cast<LONGLONG>(newLength), begin);
    if (!::SetEndOfFile(m_hFile))
        ThrowLastError();
}

ULONGLONG CFile::GetPosition() const
{
    LARGE_INTEGER distance;
    distance.QuadPart = 0;
    LARGE_INTEGER position;
    // A move of zero from the current position changes nothing and reports where the pointer is.
    if (!::SetFilePointerEx(m_hFile, distance, &position, FILE_CURRENT))
        ThrowLastError();
    return static_cast<ULONGLONG>(position.QuadPart);
}

void CFile::Flush()
{
    if (m_hFile == hFileNull)
        return;
    if (!::FlushFileBuffers(m_hFile))
        ThrowLastError();
}

void CFile::Close()
{
    DWORD error = ERROR_SUCCESS;
    if (m_hFile != hFileNull && !::CloseHandle(m_hFile))
        error = GetLastError();
    // The object is reset before any throw, so it counts as closed even when CloseHandle fails.
    // The name moves to a local because the exception still needs it.
    m_hFile = hFileNull;
    const std::wstring name = std::move(m_strFileName);
    // A moved-from string has unspecified contents, so it is emptied explicitly.
    m_strFileName.clear();
    if (error != ERROR_SUCCESS)
        CFileException::ThrowOsError(static_cast<LONG>(error), name.c_str());
}

// Closes like Close but ignores a failure, so it reports nothing.
void CFile::Abort()
{
    if (m_hFile != hFileNull)
        ::CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_strFileName.clear();
}

std::wstring CFile::GetFileName() const
{
    // Both separators count: "C:\logs/run.txt" gives "run.txt", and a path ending in a separator
    // gives an empty name.
    const auto separator = m_strFileName.find_last_of(L"\\/");
    return separator == std::wstring::npos ? m_strFileName : m_strFileName.substr(separator + 1);
}

void CFile::Remove(LPCTSTR fileName)
{
    if (!::DeleteFileW(fileName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
}

void CFile::Rename(LPCTSTR oldName, LPCTSTR newName)
{
    if (!::MoveFileW(oldName, newName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), oldName);
}

void CFile::ThrowLastError() const
{
    // Must follow the failed call directly, before another call can replace the last error.
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName.c_str());
}
