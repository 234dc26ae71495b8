#pragma once
// multipart/form-data bodies: text fields, files read from streams, and the whole body, which can
// itself be nested as a part of another. Texts are narrow and written byte for byte.
#include "NyxWebAPI.h"

#include <NyxBuffer.h>
#include <NyxStream.h>
#include <NyxString.h>

#include <memory>
#include <utility>
#include <vector>

namespace NyxWeb::Http::FormData {

// What every part of a multipart body has: a content type and a disposition.
class NYXWEB_API _BasePart {
  public:
    // A null content type means plain text.
    explicit _BasePart(const char* contentType = nullptr);
    _BasePart(const _BasePart&) = default;
    _BasePart& operator=(const _BasePart&) = default;
    virtual ~_BasePart();

    // The part's Content-Type value.
    virtual NyxStringT<char> ContentType() const;
    // What follows the field name on the part's Content-Disposition line.
    virtual NyxStringT<char> ContentDisposition() const;
    // Appends the part's own bytes; never clears the buffer.
    virtual void WriteTo(NyxUtils::Memory::Buffer& buffer) const = 0;

  protected:
    NyxStringT<char> contentType; // as given, or plain text
};

// A text field.
class NYXWEB_API SimplePart : public _BasePart {
  public:
    // The value is written byte for byte, as plain text.
    explicit SimplePart(NyxStringT<char> value);
    SimplePart(const SimplePart&) = default;
    SimplePart(SimplePart&&) = default;
    SimplePart& operator=(const SimplePart&) = default;
    SimplePart& operator=(SimplePart&&) = default;
    ~SimplePart() override;

    void WriteTo(NyxUtils::Memory::Buffer& buffer) const override;

  private:
    NyxStringT<char> value;
};

// A file: the bytes from the stream's current position to its end, read when the body is written
// (so the shared stream's position moves, and a second write gives only what is left).
class NYXWEB_API FilePart : public _BasePart {
  public:
    // The stream is shared, not copied; an empty stream makes an empty part. A null content type
    // means plain text.
    FilePart(NyxUtils::Stream stream, NyxStringT<char> fileName, const char* contentType);
    FilePart(const FilePart&) = default;
    FilePart(FilePart&&) = default;
    FilePart& operator=(const FilePart&) = default;
    FilePart& operator=(FilePart&&) = default;
    ~FilePart() override;

    NyxStringT<char> ContentDisposition() const override;
    void WriteTo(NyxUtils::Memory::Buffer& buffer) const override;

  private:
    NyxUtils::Stream stream;
    NyxStringT<char> fileName;
};

// A whole multipart/form-data body, which owns its parts and may itself be a part of another.
class NYXWEB_API Multipart : public _BasePart {
  public:
    // A fresh boundary for this body, the same for its whole life.
    Multipart();
    Multipart(const Multipart&) = delete;
    Multipart& operator=(const Multipart&) = delete;
    ~Multipart() override;

    // Every entry is written, in the order added; names may repeat. `part` must not be null.
    void AddPart(NyxStringT<char> name, std::unique_ptr<_BasePart> part);

    // "multipart/form-data; boundary=..." with this body's boundary.
    NyxStringT<char> ContentType() const override;
    // The boundary, a fresh GUID text.
    const NyxStringT<char>& GetBoundary() const { return boundary; }
    void WriteTo(NyxUtils::Memory::Buffer& buffer) const override;

  private:
    NyxStringT<char> boundary;
    std::vector<std::pair<NyxStringT<char>, std::unique_ptr<_BasePart>>> parts;
};

} // namespace NyxWeb::Http::FormData
