// Zip::Writer: entries streamed through zlib's deflate and CRC-32.
#include "ZipWriter.h"

#include "ZipDosTime.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace Zip {

namespace {

constexpr size_t Piece = 256 * 1024;

// The name as stored: UTF-8 with '/' between folders; empty when it is not a safe relative name.
std::string ArchiveName(const NyxStringT<wchar_t>& given)
{
    std::string name = NyxPlatform::WideToUtf8(given.View());
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (name.empty() || name.size() > Limit16 || name.front() == '/' ||
        name.find('\0') != std::string::npos || (name.size() >= 2 && name[1] == ':'))
        return {};
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return {};
        start = end + 1;
    }
    return name;
}

// The largest deflate output for `size` input bytes (zlib's bound with room to spare), computed
// here because zlib's own counts are 32-bit on some platforms.
uint64_t DeflateBound(uint64_t size)
{
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 64;
}

} // namespace

Writer::Writer(NyxUtils::Stream target) : stream(std::move(target)), position(stream.GetPosition()) {}

bool Writer::Add(const NyxStringT<wchar_t>& nameInArchive, const NyxUtils::Stream& source, int compression)
{
    std::string name = ArchiveName(nameInArchive);
    if (broken || name.empty() || compression < 0 || compression > 9)
        return false;
    STATSTG stat{};
    if (!source || FAILED(source->Stat(&stat, STATFLAG_NONAME)))
        return false;

    Entry entry;
    entry.name = std::move(name);
    entry.method = compression == 0 ? MethodStored : MethodDeflated;
    DosDateTime when = ToDosDateTime(stat.mtime);
    entry.dosDate = when.date;
    entry.dosTime = when.time;
    entry.offset = position;
    uint64_t size = source.GetRemainingSize();
    uint64_t bound = entry.method == MethodStored ? size : DeflateBound(size);
    entry.zip64Sizes = bound >= Limit32;

    bool ok =
        Put(LocalHeader(entry)) && CopyData(source, size, compression, entry) && Put(DataDescriptor(entry));
    if (ok)
        entries.push_back(std::move(entry));
    return ok;
}

bool Writer::Finish()
{
    if (broken)
        return false;
    uint64_t directoryOffset = position;
    for (const Entry& entry : entries)
        if (!Put(CentralHeader(entry)))
            return false;
    return Put(EndRecords(entries.size(), directoryOffset, position - directoryOffset));
}

bool Writer::Put(const void* data, size_t size)
{
    if (broken || !stream.Write(data, size))
        return Fail();
    position += size;
    return true;
}
// Streams at most `size` bytes of the source into the archive, filling in the entry's CRC and
// sizes. Any failure here leaves the archive broken: the entry's header is already out.
bool Writer::CopyData(const NyxUtils::Stream& source, uint64_t size, int level, Entry& entry)
{
    bool deflating = entry.method == MethodDeflated;
    z_stream z{};
    if (deflating && deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Fail();
    std::vector<unsigned char> in(Piece), out(Piece);
    uint32_t crc = crc32(0, nullptr, 0);
    uint64_t left = size, compressed = 0;
    bool ok = true;
    for (bool last = false; ok && !last;) {
        uint64_t read = 0;
        if (!source.Read(in.data(), std::min<uint64_t>(Piece, left), read)) {
            ok = Fail();
            break;
        }
        left -= read;
        last = read == 0 || left == 0;
        crc = crc32(crc, in.data(), static_cast<uInt>(read));
        if (!deflating) {
            ok = Put(in.data(), static_cast<size_t>(read));
            compressed += read;
            continue;
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(read);
        // Drain the compressor: until it stops filling the output, and to its end on the last piece.
        bool more = true;
        while (ok && more) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            int status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR) {
                ok = Fail();
                break;
            }
            size_t produced = out.size() - z.avail_out;
            ok = Put(out.data(), produced);
            compressed += produced;
            more = last ? status != Z_STREAM_END : z.avail_out == 0;
        }
    }
    if (deflating)
        deflateEnd(&z);
    entry.crc = crc;
    entry.size = size - left;
    entry.compressedSize = compressed;
    return ok;
}

bool Writer::Fail()
{
    broken = true;
    return false;
}

} // namespace Zip
