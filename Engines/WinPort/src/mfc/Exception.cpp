// CException and the bookkeeping of the TRY/CATCH macros.
#include <afx.h>

#include <algorithm>

namespace {
// The innermost TRY of the calling thread; links chain outwards.
thread_local WinPortAfx::ExceptionLink* innermost = nullptr;
} // namespace

void CException::Delete()
{
    // A CATCH block that holds the exception deletes it when the block ends.
    if (m_bAutoDelete && !WinPortAfx::ExceptionLink::IsHeld(this))
        delete this;
}

BOOL CException::GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext) const
{
    if (helpContext)
        *helpContext = 0;
    if (!error || maxError == 0)
        return FALSE;
    const std::wstring text = Describe();
    const size_t count = std::min<size_t>(text.size(), maxError - 1);
    std::copy_n(text.begin(), count, error);
    error[count] = L'\0';
    return text.empty() ? FALSE : TRUE;
}

namespace WinPortAfx {

ExceptionLink::ExceptionLink() : outer(innermost)
{
    innermost = this;
}

ExceptionLink::~ExceptionLink()
{
    innermost = outer;
    if (CException* exception = held) {
        held = nullptr;
        exception->Delete();
    }
}

void ExceptionLink::ReleaseForRethrow()
{
    // The exception being handled, whichever TRY holds it, leaves with the rethrow.
    CException* current = nullptr;
    try {
        throw;
    } catch (CException* exception) {
        current = exception;
    } catch (...) {
    }
    for (ExceptionLink* link = innermost; link; link = link->outer)
        if (link->held == current)
            link->held = nullptr;
}

bool ExceptionLink::IsHeld(const CException* exception)
{
    for (const ExceptionLink* link = innermost; link; link = link->outer)
        if (link->held == exception)
            return true;
    return false;
}

} // namespace WinPortAfx
