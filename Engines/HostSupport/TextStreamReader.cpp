// TextStreamReader: a stream's bytes as wide text, decoded as UTF-8 here or through the platform's
// converter for other character sets.
#include "NyxStream.h"
#include "TextStreamReaderCharset.h"

#include <memory>
#include <string>

namespace NyxUtils {

namespace {

constexpr size_t ReadPiece = 64 * 1024;

bool IsUtf8Name(const std::string& name)
{
    std::string lower;
    for (char c : name)
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return lower == "utf-8" || lower == "utf8";
}

// The name as the converter may see it: trimmed, and only when it is made of the characters of
// registered charset names. Anything else (a '/' asking the converter for other behaviour, say)
// is not a charset we know.
std::string CharsetName(const NyxStringT<wchar_t>& given)
{
    NyxStringT<wchar_t> trimmed(given);
    trimmed.Trim();
    std::string name;
    for (wchar_t c : trimmed.View()) {
        bool allowed = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                       c == L'-' || c == L'_' || c == L'.' || c == L':' || c == L'(' || c == L')' ||
                       c == L'+';
        if (!allowed || name.size() >= 64)
            return {};
        name.push_back(static_cast<char>(c));
    }
    return name;
}

// Charsets whose bytes mean something only together with a shift state carried from earlier bytes
// (UTF-7's base64 runs, ISO-2022's escapes, HZ): a converter fed piece by piece may take part of a run
// into its state before an error shows, so their text is converted whole, however the reads fall.
bool IsStateful(const std::string& name)
{
    std::string key;
    for (char c : name)
        if (c != '-' && c != '_')
            key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    return key.starts_with("UTF7") || key.find("ISO2022") != std::string::npos || key.starts_with("HZ");
}

// UTF-8 decoding in pieces: each piece is decoded up to the last place where a sequence may still
// be incomplete, and the rest waits for the next piece, so pieces decode exactly as the whole would.
class Utf8PieceDecoder {
  public:
    void Put(std::string_view bytes, std::wstring& text)
    {
        pending.append(bytes);
        size_t cut = SafeCut(pending);
        text += NyxPlatform::Utf8ToWide(std::string_view(pending).substr(0, cut));
        pending.erase(0, cut);
    }
    void Finish(std::wstring& text)
    {
        text += NyxPlatform::Utf8ToWide(pending);
        pending.clear();
    }

  private:
    // Before the last byte that is not a continuation byte, when it lies among the last three (a
    // lead byte whose sequence the next piece may complete); else the whole.
    static size_t SafeCut(const std::string& bytes)
    {
        size_t size = bytes.size();
        for (size_t back = 1; back <= 3 && back <= size; ++back) {
            auto b = static_cast<unsigned char>(bytes[size - back]);
            if ((b & 0xC0) != 0x80)
                return b >= 0xC0 ? size - back : size;
        }
        return size;
    }

    std::string pending;
};

} // namespace

TextStreamReader::TextStreamReader(Stream s, const NyxStringT<wchar_t>& charset)
    : stream(std::move(s)), charsetName(charset)
{
}

NyxStringT<wchar_t> TextStreamReader::ReadToEnd()
{
    std::string name = CharsetName(charsetName);
    std::unique_ptr<CharsetToUtf8> converter;
    if (!name.empty() && !IsUtf8Name(name)) {
        converter = std::make_unique<CharsetToUtf8>(name);
        if (!converter->IsOpen())
            converter.reset();
    }

    const bool whole = converter && IsStateful(name);
    std::wstring text;
    Utf8PieceDecoder decoder;
    std::string piece(ReadPiece, '\0');
    std::string gathered;
    std::string utf8;
    uint64_t read = 0;
    while (stream.Read(piece.data(), piece.size(), read) && read > 0) {
        std::string_view bytes(piece.data(), static_cast<size_t>(read));
        if (whole) {
            gathered.append(bytes);
            continue;
        }
        if (converter) {
            utf8.clear();
            converter->Convert(bytes, utf8);
            bytes = utf8;
        }
        decoder.Put(bytes, text);
    }
    if (converter) {
        utf8.clear();
        if (whole)
            converter->Convert(gathered, utf8);
        converter->Finish(utf8);
        decoder.Put(utf8, text);
    }
    decoder.Finish(text);
    if (!text.empty() && text.front() == 0xFEFF)
        text.erase(0, 1);
    return NyxStringT<wchar_t>(std::move(text));
}

} // namespace NyxUtils
