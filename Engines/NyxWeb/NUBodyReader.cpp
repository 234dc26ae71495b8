#include "NUBodyReader.h"

#include "FileWriteBehind.h"
#include "NUGet.h"
#include "NUInternet.h"
#include "NURecord.h"
#include "NUTargetFile.h"
#include "TransferNotifications.h"
#include "TransferStatus.h"

#include <afx.h>
#include <wininet.h>

#include <algorithm>
#include <memory>
#include <string>

namespace NyxWeb::NU {

namespace {

namespace Notify = TransferNotifications;

// Where the bytes go. Start may refuse (nothing is read then); Store may fail (reading stops);
// Finish runs once, with whether the body was read to its end, and tells whether it was kept.
class BodySink {
  public:
    virtual ~BodySink() = default;
    virtual bool Start() = 0;
    virtual bool Store(const BYTE* data, DWORD size) = 0;
    virtual bool Finish(bool complete) = 0;
};

// Runs a file operation that reports failure by throwing; false when it threw.
template <typename Operation> bool Succeeds(Operation operation)
{
    bool succeeded = true;
    TRY
    {
        operation();
    }
    CATCH(CFileException, e)
    {
        succeeded = false;
        e->Delete();
    }
    END_CATCH
    return succeeded;
}

// The body goes into the target's temporary file through a write-behind buffer (the bytes kept are
// written before the file is flushed). Only a complete body of a 200 answer of a download that was
// not cancelled, on disk (flushed and closed without error), replaces the target; any other body is
// dropped with its temporary file.
class FileSink final : public BodySink {
  public:
    FileSink(CNUGet& record, bool replacesTarget)
        : file(record.m_file), path(record.m_strLocalPath), temporary(TemporaryName(path)),
          cancel(record.m_bCancel), replacesTarget(replacesTarget)
    {
    }
    bool Start() override
    {
        return !path.IsEmpty() && file.Open(temporary, CFile::modeCreate | CFile::modeWrite) != FALSE;
    }
    bool Store(const BYTE* data, DWORD size) override
    {
        return Reported(Succeeds([&] { writes.Write(data, size); }));
    }
    bool Finish(bool complete) override
    {
        if (!complete) {
            file.Abort();
            RemoveIfExists(temporary);
            return false;
        }
        if (!Reported(Succeeds([&] {
                writes.Flush();
                file.Flush();
                file.Close();
            }))) {
            file.Abort();
            RemoveIfExists(temporary);
            return false;
        }
        if (!replacesTarget || cancel.load() != 0) {
            RemoveIfExists(temporary);
            return true;
        }
        return Reported(ReplaceTarget(temporary, path));
    }

  private:
    // A local file that cannot take the data is shown to the user by its own name.
    bool Reported(bool succeeded)
    {
        if (!succeeded)
            Notify::ShowFileError(path);
        return succeeded;
    }

    CFile& file;
    FileWriteBehind writes{file};
    const NyxStringT<wchar_t>& path;
    const NyxStringT<wchar_t> temporary;
    const CNUCancelFlag& cancel;
    const bool replacesTarget;
};

class ObjectSink final : public BodySink {
  public:
    explicit ObjectSink(CFile* target) : target(target) {}
    bool Start() override { return target != nullptr; }
    bool Store(const BYTE* data, DWORD size) override
    {
        return Succeeds([&] { target->Write(data, size); });
    }
    bool Finish(bool complete) override { return complete; }

  private:
    CFile* target;
};

// The body's bytes are UTF-8; they are decoded once at the end, so that a character split between two
// reads still comes out whole.
class StringSink final : public BodySink {
  public:
    explicit StringSink(NyxStringT<wchar_t>* target) : target(target) {}
    bool Start() override
    {
        if (target == nullptr)
            return false;
        target->Empty();
        return true;
    }
    bool Store(const BYTE* data, DWORD size) override
    {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool Finish(bool complete) override
    {
        *target = NyxStringT<wchar_t>(NyxStringT<char>(std::move(bytes)));
        return complete;
    }

  private:
    NyxStringT<wchar_t>* target;
    std::string bytes;
};

enum class Mode { File, Object, String };

Mode ModeOf(const CNUGet& record)
{
    if (record.m_bReadToString)
        return Mode::String;
    return record.m_nWriteToObject == 1 ? Mode::Object : Mode::File;
}

std::unique_ptr<BodySink> MakeSink(CNUGet& record, Mode mode, DWORD httpCode)
{
    switch (mode) {
    case Mode::String:
        return std::make_unique<StringSink>(record.m_pTargetString);
    case Mode::Object:
        return std::make_unique<ObjectSink>(record.m_pTargetFile);
    case Mode::File:
        break;
    }
    return std::make_unique<FileSink>(record, httpCode == HTTP_STATUS_OK);
}

// The read size is a field the host may write; it never reaches past the record's buffer.
DWORD ReadSizeOf(const CNUGet& record)
{
    if (record.m_nReadSize <= 0)
        return ReadBufferSize - 1;
    return std::min(static_cast<DWORD>(record.m_nReadSize), static_cast<DWORD>(ReadBufferSize));
}

// True when the body was read to its end and stored.
bool Transfer(CNUGet& record, BodySink& sink, Mode mode, Progress progress)
{
    const unsigned long long contentLength = QueryNumber(record.m_hRequest, HTTP_QUERY_CONTENT_LENGTH);
    const DWORD readSize = ReadSizeOf(record);
    unsigned long long total = 0;
    // The cancel flag is looked at before every read, so a cancelled download ends within one read.
    while (record.m_bCancel.load() == 0) {
        DWORD read = 0;
        if (!InternetReadFile(record.m_hRequest, record.m_pReadBuffer, readSize, &read))
            return false;
        if (read == 0) {
            if (progress == Progress::With)
                Notify::PostProgress(record.m_pNotifyWnd, record.m_nNotifyMessage, 100);
            return true;
        }
        total += read;
        if (progress == Progress::With && contentLength != 0)
            Notify::PostProgress(record.m_pNotifyWnd, record.m_nNotifyMessage,
                                 Notify::Percentage(total, contentLength));
        if (!sink.Store(record.m_pReadBuffer, read))
            return false;
        if (progress == Progress::Without && mode == Mode::String && total == contentLength) {
            Notify::PostProgress(record.m_pNotifyWnd, record.m_nNotifyMessage, 100);
            return true;
        }
    }
    return false;
}

} // namespace

void ReadBody(CNUGet& record, Progress progress, DWORD httpCode)
{
    const Mode mode = ModeOf(record);
    std::unique_ptr<BodySink> sink = MakeSink(record, mode, httpCode);
    if (!sink->Start())
        return;
    const bool complete = Transfer(record, *sink, mode, progress);
    if (sink->Finish(complete))
        record.m_nStatus = TransferStatus::DataMoved;
}

} // namespace NyxWeb::NU
