/*
 * Declares the abstract interfaces through which callers use reference-counted objects and byte
 * streams without knowing the classes behind them. The interfaces form one chain of single
 * inheritance, so an IStream pointer also serves as an ISequentialStream or IUnknown pointer.
 * QueryInterface asks an object for another interface, and Release gives up a reference.
 */
#pragma once
// COM base interfaces: IUnknown, ISequentialStream and IStream in COM's slot order, with STATSTG and
// the storage constants. Implemented (identifiers, task memory) in src/com.
#include <windows.h>

// What this header declares is what libWinPort.so exports: the library is built with hidden
// visibility, so its engines stay its own.
#if !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

// The name is parenthesised apart from the parameters: STDMETHOD(Read)(...) PURE becomes virtual
// HRESULT STDMETHODCALLTYPE Read(...) = 0.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0

extern "C" {
extern const IID IID_IUnknown;
extern const IID IID_ISequentialStream;
extern const IID IID_IStream;
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
void WINAPI CoTaskMemFree(LPVOID block);
}

struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** object) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;

protected:
    // Protected and non-virtual, so deleting through an interface pointer does not compile, and no
    // destructor takes up slots in the virtual table.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct ISequentialStream : IUnknown {
    STDMETHOD(Read)(void* buffer, ULONG size, ULONG* read) PURE;
    STDMETHOD(Write)(const void* buffer, ULONG size, ULONG* written) PURE;

protected:
    ~ISequentialStream() = default;
};

typedef struct tagSTATSTG {
    // By COM's rules the caller of Stat frees this name with CoTaskMemFree; STATFLAG_NONAME asks
    // for none.
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

enum tagSTGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum tagSTREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum tagLOCKTYPE { LOCK_WRITE = 1, LOCK_EXCLUSIVE = 2, LOCK_ONLYONCE = 4 };
enum tagSTATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };
enum tagSTGC { STGC_DEFAULT = 0, STGC_OVERWRITE = 1, STGC_ONLYIFCURRENT = 2 };

#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
// Sharing modes are values of one field, not separate flags: 0x30 contains both 0x10 and 0x20, so
// mask the field and compare it whole.
#define STGM_SHARE_DENY_NONE 0x00000040L
#define STGM_SHARE_DENY_READ 0x00000030L
#define STGM_SHARE_DENY_WRITE 0x00000020L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_CREATE 0x00001000L
#define STGM_FAILIFTHERE 0x00000000L

// Declaration order fixes the slots: after the five inherited methods, Seek is slot 5 and Clone
// slot 13.
struct IStream : ISequentialStream {
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) PURE;
    STDMETHOD(SetSize)(ULARGE_INTEGER newSize) PURE;
    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) PURE;
    STDMETHOD(Commit)(DWORD flags) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) PURE;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) PURE;
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) PURE;
    STDMETHOD(Clone)(IStream** stream) PURE;

protected:
    ~IStream() = default;
};
typedef IStream* LPSTREAM;

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
