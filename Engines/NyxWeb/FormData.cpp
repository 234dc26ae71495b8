#include "FormData.h"

#include "HttpReserve.h"

#include <NyxGuid.h>
#include <NyxText.h>

namespace NyxWeb::Http::FormData {

namespace {

// The closing boundary and a few small parts after a file fit here without moving the body again.
constexpr uint64_t kRoomForWhatFollows = 64 * 1024;

NyxStringT<char> DefaultContentType()
{
    return NyxStringT<char>(MimeTypes::text::plain);
}

// Field and file names often come from outside (a user's file name may hold quotes or line breaks);
// written raw, they could end the quoted parameter or start part headers of their own. They are
// escaped as browsers escape them in form data: '"' as %22, CR as %0D, LF as %0A.
NyxStringT<char> QuotedParameterText(const NyxStringT<char>& text)
{
    NyxStringT<char> escaped = text;
    escaped.Replace("\"", "%22");
    escaped.Replace("\r", "%0D");
    escaped.Replace("\n", "%0A");
    return escaped;
}

// A content type may hold quotes of its own, but never a line break.
NyxStringT<char> HeaderLineText(const NyxStringT<char>& text)
{
    NyxStringT<char> escaped = text;
    escaped.Replace("\r", "%0D");
    escaped.Replace("\n", "%0A");
    return escaped;
}

void AppendText(NyxUtils::Memory::Buffer& buffer, NyxStringViewT<char> text)
{
    buffer.Append(text.GetData(), static_cast<size_t>(text.GetLength()), 1);
}

void AppendFormatted(NyxUtils::Memory::Buffer& buffer, const char* format, const char* first,
                     const char* second = nullptr)
{
    NyxStringT<char> line;
    line.Format(format, first, second);
    AppendText(buffer, line);
}

} // namespace

_BasePart::_BasePart(const char* contentType)
    : contentType(contentType ? NyxStringT<char>(contentType) : DefaultContentType())
{
}

_BasePart::~_BasePart() = default;

NyxStringT<char> _BasePart::ContentType() const
{
    return contentType;
}

NyxStringT<char> _BasePart::ContentDisposition() const
{
    return {};
}

SimplePart::SimplePart(NyxStringT<char> value) : value(std::move(value)) {}

SimplePart::~SimplePart() = default;

void SimplePart::WriteTo(NyxUtils::Memory::Buffer& buffer) const
{
    AppendText(buffer, value);
}

FilePart::FilePart(NyxUtils::Stream stream, NyxStringT<char> fileName, const char* contentType)
    : _BasePart(contentType), stream(std::move(stream)), fileName(std::move(fileName))
{
}

FilePart::~FilePart() = default;

NyxStringT<char> FilePart::ContentDisposition() const
{
    NyxStringT<char> text;
    text.Format("; filename=\"%s\"", QuotedParameterText(fileName).GetString());
    return text;
}

void FilePart::WriteTo(NyxUtils::Memory::Buffer& buffer) const
{
    // A file or memory stream knows its size, so its bytes go into the body in one piece rather than
    // through rounds of regrowth, with room left for the lines that follow. The size a forward-only
    // stream (a download) announces is not trusted this way: the buffer grows as its bytes arrive.
    if (stream.IsSeekable()) {
        const uint64_t size = buffer.GetSize() + stream.GetRemainingSize() + kRoomForWhatFollows;
        Http::TryReserve([&] { buffer.Reserve(static_cast<size_t>(size)); });
    }
    buffer.AppendFrom(stream, nullptr);
}

Multipart::Multipart() : boundary(NyxUtils::Guid::Generate().ToString()) {}

Multipart::~Multipart() = default;

void Multipart::AddPart(NyxStringT<char> name, std::unique_ptr<_BasePart> part)
{
    parts.emplace_back(std::move(name), std::move(part));
}

NyxStringT<char> Multipart::ContentType() const
{
    NyxStringT<char> text;
    text.Format("multipart/form-data; boundary=%s", boundary.GetString());
    return text;
}

void Multipart::WriteTo(NyxUtils::Memory::Buffer& buffer) const
{
    for (const auto& [name, part] : parts) {
        AppendText(buffer, "--");
        AppendText(buffer, boundary);
        AppendText(buffer, "\r\n");
        AppendFormatted(buffer, "Content-Disposition: form-data; name=\"%s\"%s\r\n",
                        QuotedParameterText(name).GetString(), part->ContentDisposition().GetString());
        AppendFormatted(buffer, "Content-Type: %s\r\n\r\n", HeaderLineText(part->ContentType()).GetString());
        part->WriteTo(buffer);
        AppendText(buffer, "\r\n");
    }
    AppendText(buffer, "--");
    AppendText(buffer, boundary);
    AppendText(buffer, "--");
}

} // namespace NyxWeb::Http::FormData
