#include "NUBodyReader.h"

#include "NUGet.h"
#include "NUInternet.h"
#include "NURecord.h"
#include "TransferNotifications.h"

#include <afx.h>
#include <wininet.h>

#include <algorithm>
#include <memory>
#include <string>

namespace NyxWeb::NU {

namespace {

namespace Notify = TransferNotifications;

// Where the bytes go. Start may refuse (nothing is read then); Store may fail (reading stops);
// Finish runs once, with whether the body was read to its end.
class BodySink {
  public:
    virtual ~BodySink() = default;
    virtual bool Start() = 0;
    virtual bool Store(const BYTE* data, DWORD size) = 0;
    virtual void Finish(bool complete) = 0;
};

class FileSink final : public BodySink {
  public:
    FileSink(CFile& file, const NyxStringT<wchar_t>& path) : file(file), path(path) {}
    bool Start() override { return file.Open(path, CFile::modeCreate | CFile::modeWrite) != FALSE; }
    bool Store(const BYTE* data, DWORD size) override
    {
        bool written = true;
        TRY
        {
            file.Write(data, size);
        }
        CATCH(CFileException, e)
        {
            written = false;
            e->Delete();
        }
        END_CATCH
        if (!written)
            Notify::ShowFileError(path);
        return written;
    }
    void Finish(bool) override { file.Abort(); }

  private:
    CFile& file;
    const NyxStringT<wchar_t>& path;
};

class ObjectSink final : public BodySink {
  public:
    explicit ObjectSink(CFile* target) : target(target) {}
    bool Start() override { return target != nullptr; }
    bool Store(const BYTE* data, DWORD size) override
    {
        bool written = true;
        TRY
        {
            target->Write(data, size);
        }
        CATCH(CFileException, e)
        {
            written = false;
            e->Delete();
        }
        END_CATCH
        return written;
    }
    void Finish(bool) override {}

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
    void Finish(bool) override { *target = NyxStringT<wchar_t>(NyxStringT<char>(std::move(bytes))); }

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

std::unique_ptr<BodySink> MakeSink(CNUGet& record, Mode mode)
{
    switch (mode) {
    case Mode::String:
        return std::make_unique<StringSink>(record.m_pTargetString);
    case Mode::Object:
        return std::make_unique<ObjectSink>(record.m_pTargetFile);
    case Mode::File:
        break;
    }
    return std::make_unique<FileSink>(record.m_file, record.m_strLocalPath);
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

void ReadBody(CNUGet& record, Progress progress)
{
    const Mode mode = ModeOf(record);
    std::unique_ptr<BodySink> sink = MakeSink(record, mode);
    if (!sink->Start())
        return;
    const bool complete = Transfer(record, *sink, mode, progress);
    sink->Finish(complete);
    if (complete)
        record.m_nStatus = 1;
}

} // namespace NyxWeb::NU
