// ZipFile: the archive writer on a stream, adding files by path.
#include "NyxZip.h"

#include "ZipWriter.h"

ZipFile::ZipFile() = default;

ZipFile::~ZipFile()
{
    // Finishes an archive the caller left open; whether that worked is lost here.
    Close();
}

bool ZipFile::Create(NyxUtils::Stream stream)
{
    // One archive at a time: Create fails until Close has reset the writer.
    if (writer || !stream)
        return false;
    writer = std::make_unique<Zip::Writer>(std::move(stream));
    return true;
}

bool ZipFile::AddFile(const NyxStringT<wchar_t>& nameInArchive, const NyxStringT<wchar_t>& sourcePath,
                      int compression)
{
    if (!writer)
        return false;
    NyxUtils::Stream source = NyxUtils::FileStream::OpenForRead(sourcePath);
    return source && writer->Add(nameInArchive, source, compression);
}

bool ZipFile::Close()
{
    if (!writer)
        return false;
    bool ok = writer->Finish();
    // Dropped even when Finish failed, so a second Close returns false.
    writer.reset();
    return ok;
}
