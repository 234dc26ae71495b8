#pragma once
// WinPort's MFC subset: objects, exceptions and the TRY/CATCH macros, files, time, extension modules.
// Written on the Win32 functions only, so that it builds against WinPort and against the platform's
// own headers alike. CString is not part of it: texts are std::wstring here.
#include <windows.h>

#include <ctime>
#include <string>

// What this header declares is what libWinPort.so exports: the library is built with hidden
// visibility, so its engines stay its own.
#if !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

#ifndef AFXAPI
#define AFXAPI
#endif
#ifndef AFX_CDECL
#define AFX_CDECL
#endif

// --- objects ---

class CObject {
  public:
    virtual ~CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

  protected:
    CObject() = default;
};

// --- exceptions ---
// MFC throws exceptions as pointers: THROW(new CFileException(...)), caught with CATCH(type, e).
// An exception caught by CATCH / AND_CATCH / CATCH_ALL is deleted when its TRY block ends unless
// THROW_LAST() passed it on. Calling e->Delete() inside such a block is allowed too: the deletion
// then still happens once, when the block ends. Exceptions caught with plain try/catch must be
// released with e->Delete().

class CException : public CObject {
  public:
    CException() = default;
    explicit CException(BOOL autoDelete) : m_bAutoDelete(autoDelete) {}

    // Deletes the object if it was made with auto-delete (the default, for objects made with new).
    void Delete();
    // Copies the description into the buffer (truncated to fit, always terminated) and returns
    // TRUE; FALSE with an empty text when there is no description or no room.
    virtual BOOL GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext = nullptr) const;

    BOOL m_bAutoDelete = TRUE;

  protected:
    // The description GetErrorMessage copies; empty when there is none.
    virtual std::wstring Describe() const { return {}; }
};

class CFileException : public CException {
  public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr);

    // The cause that a Win32 error code stands for.
    static int OsErrorToException(LONG osError);
    static int ErrnoToException(int errnoValue);
    [[noreturn]] static void ThrowOsError(LONG osError, LPCTSTR fileName = nullptr);
    [[noreturn]] static void ThrowErrno(int errnoValue, LPCTSTR fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    std::wstring m_strFileName;

  protected:
    std::wstring Describe() const override;
};

[[noreturn]] void AFXAPI AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);

namespace WinPortAfx {
// The bookkeeping behind TRY/CATCH: one link per TRY on the stack of its thread.
class ExceptionLink {
  public:
    ExceptionLink();
    ~ExceptionLink();
    ExceptionLink(const ExceptionLink&) = delete;
    ExceptionLink& operator=(const ExceptionLink&) = delete;

    void Hold(CException* exception) { held = exception; }
    // THROW_LAST: the exception leaves the block and is no longer this link's to delete.
    static void ReleaseForRethrow();
    // True when a CATCH block on this thread holds the exception (so Delete defers to it).
    static bool IsHeld(const CException* exception);

  private:
    CException* held = nullptr;
    ExceptionLink* outer;
};
} // namespace WinPortAfx

#define TRY                                                                                                  \
    {                                                                                                        \
        WinPortAfx::ExceptionLink afxExceptionLink_;                                                         \
        try {
#define CATCH(exceptionClass, e)                                                                             \
    }                                                                                                        \
    catch (exceptionClass * e)                                                                               \
    {                                                                                                        \
        afxExceptionLink_.Hold(e);
#define AND_CATCH(exceptionClass, e) CATCH(exceptionClass, e)
#define END_CATCH                                                                                            \
    }                                                                                                        \
    }
#define CATCH_ALL(e) CATCH(CException, e)
#define AND_CATCH_ALL(e) CATCH(CException, e)
#define END_CATCH_ALL END_CATCH
#define THROW(e) throw e
#define THROW_LAST() (WinPortAfx::ExceptionLink::ReleaseForRethrow(), throw)

// --- files ---
// CFile over CreateFileW. Open reports failure by returning FALSE (filling the optional exception);
// Read, Write, Seek, GetLength, SetLength, Flush, Close, Remove and Rename throw CFileException*.
// The share flags follow CreateFileW's share modes; no share flag is exclusive, as in 32-bit MFC.

class CFile : public CObject {
  public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
    };
    enum SeekPosition : UINT { begin = 0x0, current = 0x1, end = 0x2 };

    static const HANDLE hFileNull;

    CFile();
    explicit CFile(HANDLE file);
    // Opens the file or throws CFileException*.
    CFile(LPCTSTR fileName, UINT openFlags);
    // Closes the file if it is still open (and the object owns it), without throwing.
    ~CFile() override;

    virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG newLength);
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    virtual void Close();
    // Closes without throwing, whatever happens.
    virtual void Abort();
    // The name given to Open (empty while closed).
    virtual std::wstring GetFilePath() const { return m_strFileName; }
    // The last component of that name.
    virtual std::wstring GetFileName() const;

    static void Remove(LPCTSTR fileName);
    static void Rename(LPCTSTR oldName, LPCTSTR newName);

    operator HANDLE() const { return m_hFile; }

    HANDLE m_hFile;
    BOOL m_bCloseOnDelete;

  protected:
    std::wstring m_strFileName;

  private:
    [[noreturn]] void ThrowLastError() const;
};

// --- time ---
// CTime: seconds since 1970-01-01 UTC. The calendar constructors read their fields as local time
// through the C runtime's mktime (daylight saving decided by the runtime unless given). Fields out
// of range (year before 1900, month 1-12, day 1-31, hour 0-23, minute and second 0-59) or a time
// mktime cannot represent give the invalid time -1 instead of throwing.

class CTime {
  public:
    CTime() = default;
    CTime(__time64_t time) : m_time(time) {}
    CTime(int year, int month, int day, int hour, int minute, int second, int daylightSaving = -1);
    CTime(const SYSTEMTIME& time, int daylightSaving = -1);

    static CTime GetCurrentTime();

    __time64_t GetTime() const { return m_time; }
    // Local calendar fields; false (fields untouched) for a time the runtime cannot convert.
    bool GetLocalTm(struct tm* local) const;
    bool GetGmtTm(struct tm* utc) const;
    BOOL GetAsSystemTime(SYSTEMTIME& time) const;
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    // 1 for Sunday to 7 for Saturday.
    int GetDayOfWeek() const;

    bool operator==(CTime other) const { return m_time == other.m_time; }
    bool operator!=(CTime other) const { return m_time != other.m_time; }
    bool operator<(CTime other) const { return m_time < other.m_time; }
    bool operator>(CTime other) const { return m_time > other.m_time; }
    bool operator<=(CTime other) const { return m_time <= other.m_time; }
    bool operator>=(CTime other) const { return m_time >= other.m_time; }

  private:
    __time64_t m_time = 0;
};

// --- extension modules ---

// The record an extension module keeps about itself.
struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;
    HMODULE hModule;
    HMODULE hResource;
};

BOOL AFXAPI AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE module);
void AFXAPI AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL all = FALSE);

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
