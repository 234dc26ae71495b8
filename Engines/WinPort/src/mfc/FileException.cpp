// CFileException: the cause of a file failure, from a Win32 error or an errno value, and its text.
#include <afx.h>

#include <cerrno>

// Maps Win32 errors and errno values to a small set of causes, throws them with the file's name,
// and builds a message from the cause. The throwing functions throw a pointer to a heap object, so
// handlers catch a pointer and release it through Delete. The original number stays in m_lOsError
// for details that the cause drops.
CFileException::CFileException(int cause, LONG osError, LPCTSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName ? fileName : L"")
{
}

// Many codes share one cause, so the cause alone cannot be turned back into the error:
// ERROR_FILE_EXISTS and ERROR_WRITE_PROTECT both become accessDenied. Codes not listed become
// genericException.
int CFileException::OsErrorToException(LONG osError)
{
    switch (osError) {
    case NO_ERROR:
        return none;
    case ERROR_FILE_NOT_FOUND:
        return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
        return badPath;
    case ERROR_TOO_MANY_OPEN_FILES:
        return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_INVALID_ACCESS:
        return accessDenied;
    case ERROR_INVALID_HANDLE:
        return invalidFile;
    case ERROR_CURRENT_DIRECTORY:
        return removeCurrentDir;
    case ERROR_CANNOT_MAKE:
        return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
        return badSeek;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
        return hardIO;
    case ERROR_SHARING_VIOLATION:
        return sharingViolation;
    case ERROR_LOCK_VIOLATION:
        return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
        return diskFull;
    case ERROR_HANDLE_EOF:
        return endOfFile;
    default:
        return genericException;
    }
}

// Coarser than the Win32 mapping: ENOENT covers a missing directory as well as a missing file, so
// badPath is never returned. Zero has no case of its own and gives genericException, not none.
int CFileException::ErrnoToException(int errnoValue)
{
    switch (errnoValue) {
    case EPERM:
    case EACCES:
    case EEXIST:
    case EROFS:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case EDEADLOCK:
        return sharingViolation;
    case EMFILE:
        return tooManyOpenFiles;
    case ENOENT:
    case ENFILE:
        return fileNotFound;
    case ENOSPC:
        return diskFull;
    case EINVAL:
    case EIO:
        return hardIO;
    default:
        return genericException;
    }
}

void CFileException::ThrowOsError(LONG osError, LPCTSTR fileName)
{
    throw new CFileException(OsErrorToException(osError), osError, fileName);
}

void CFileException::ThrowErrno(int errnoValue, LPCTSTR fileName)
{
    // m_lOsError receives the raw errno value here, so the number alone does not show which
    // numbering it belongs to.
    throw new CFileException(ErrnoToException(errnoValue), errnoValue, fileName);
}

void AFXAPI AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName)
{
    // The cause is taken as given and not derived from osError, so the two need not agree.
    throw new CFileException(cause, osError, fileName);
}

std::wstring CFileException::Describe() const
{
    // Indexed by cause, so the order must match the cause values from none to endOfFile; a new
    // cause needs its text at the same position. Each text must contain %1, since the result of
    // the search below is used unchecked.
    static const wchar_t* const texts[] = {
        L"No error occurred while accessing %1.",
        L"An unspecified error occurred while accessing %1.",
        L"%1 was not found.",
        L"%1 contains an invalid path.",
        L"%1 could not be opened because there are too many open files.",
        L"Access to %1 was denied.",
        L"An invalid file handle was associated with %1.",
        L"%1 could not be removed because it is the current directory.",
        L"%1 could not be created because the directory is full.",
        L"Seek failed on %1.",
        L"A hardware input/output error was reported while accessing %1.",
        L"A sharing violation occurred while accessing %1.",
        L"A locking violation occurred while accessing %1.",
        L"The disk is full while accessing %1.",
        L"An attempt was made to access %1 past its end.",
    };
    // m_cause can hold any int, so a value outside the table falls back to the generic text
    // instead of reading past the array.
    const int cause = m_cause >= none && m_cause <= endOfFile ? m_cause : genericException;
    std::wstring text = texts[cause];
    const size_t at = text.find(L"%1");
    const std::wstring name = !m_strFileName.empty() ? m_strFileName
                              : at == 0              ? L"An unnamed file"
                                                     : L"an unnamed file";
    // Replaces the two characters of %1 once, so a file name that itself contains %1 stays as it
    // is.
    return text.replace(at, 2, name);
}
