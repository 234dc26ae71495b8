// CWnd: windows of the subset's own class route their messages to the object's WindowProc.
#include <afxwin.h>

namespace {

const wchar_t ownClassName[] = L"NyxAfxWnd";

// The object whose window CreateEx is making on this thread; its first message attaches it.
thread_local CWnd* creating = nullptr;

// The window's user data holds the owning CWnd for windows of the own class; null means that
// messages go to the default procedure.
CWnd* RoutedObject(HWND window)
{
    return reinterpret_cast<CWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace

// The derived part is already gone here, so messages sent while the window is destroyed reach
// CWnd's own virtual methods, not the overrides.
CWnd::~CWnd()
{
    if (!m_hWnd)
        return;
    // A window of another thread cannot be destroyed from here: it is at least disowned.
    if (!::DestroyWindow(m_hWnd) && RoutedObject(m_hWnd) == this)
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, LPVOID param)
{
    if (m_hWnd) {
        SetLastError(ERROR_INVALID_OPERATION);
        return FALSE;
    }
    // Registered once, on the first call. A class that already exists counts as success.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &CWnd::RoutingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = ownClassName;
        return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!className && !registered)
        return FALSE;
    // Only windows of the own class run RoutingProc and can pick this up; for other classes m_hWnd
    // stays null until CreateWindowExW returns.
    if (!className)
        creating = this;
    const HWND window = ::CreateWindowExW(exStyle, className ? className : ownClassName, windowName, style, x,
                                          y, width, height, parent, menu, GetModuleHandleW(nullptr), param);
    // If creation failed before any message arrived, the pointer is still set, and the next window
    // of the class would attach to the wrong object.
    creating = nullptr;
    m_hWnd = window;
    return window ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    if (!::DestroyWindow(m_hWnd))
        return FALSE;
    m_hWnd = nullptr; // already cleared by WM_NCDESTROY for windows of the own class
    return TRUE;
}

// Attaching only records the handle. The window keeps its own procedure, so its messages do not
// reach WindowProc.
BOOL CWnd::Attach(HWND window)
{
    if (m_hWnd || !window)
        return FALSE;
    m_hWnd = window;
    return TRUE;
}

HWND CWnd::Detach()
{
    const HWND window = m_hWnd;
    // The user data is cleared only if it points to this object, as a window of another class may
    // keep its own value there.
    if (window && RoutedObject(window) == this)
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    m_hWnd = nullptr;
    return window;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CALLBACK CWnd::RoutingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* object = RoutedObject(window);
    if (!object && creating) {
        object = creating;
        // Cleared at the first message, so that another window of the class made while this one is
        // being handled does not bind to the same object.
        creating = nullptr;
        // Set before WindowProc is called, since DefWindowProc passes m_hWnd on while
        // CreateWindowExW is still running.
        object->m_hWnd = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    }
    if (!object)
        return ::DefWindowProcW(window, message, wParam, lParam);
    const LRESULT result = object->WindowProc(message, wParam, lParam);
    // WM_NCDESTROY is the last message a window gets. The link is cut on both sides before
    // PostNcDestroy, which comes last because an override may delete the object; only the local
    // result is used afterwards.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        object->m_hWnd = nullptr;
        object->PostNcDestroy();
    }
    return result;
}
