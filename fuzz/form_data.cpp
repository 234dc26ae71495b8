// The multipart writer: a random body of text fields, files (read from streams that hand out their
// bytes in pieces) and nested bodies is written, then read back the way a server reads it. Every
// part must come back in order with its exact bytes, and no name, file name or type may break out
// of its header line or its quotes.
#include "FuzzSupport.h"

#include <FormData.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <optional>

using NyxFuzz::Check;
namespace FormData = NyxWeb::Http::FormData;

namespace {

// One node of the tree that MakeBody fills and CheckBody walks, in writing order. An engaged
// fileName marks a file even when the name is empty; fields and nested bodies leave it unset.
struct Expected {
    std::string name;
    std::optional<std::string> fileName;
    std::string contentType;
    std::string content;          // for text fields and files
    std::vector<Expected> nested; // for nested bodies
    bool isNested = false;
};

// Gives between zero and most bytes. Quotes, line breaks and '%' stay in, since those are what the
// header checks are about.
std::string Text(FuzzedDataProvider& input, size_t most)
{
    std::string text = input.ConsumeRandomLengthString(most);
    // Names and types are C strings on their way into the header lines.
    std::erase(text, '\0');
    return text;
}

// Builds the body and its expectation side by side: parts gets one entry for each AddPart, in the
// same order. A nested body fills its own entry's nested list through recursion.
std::unique_ptr<FormData::Multipart> MakeBody(FuzzedDataProvider& input, int depth,
                                              std::vector<Expected>& parts)
{
    auto body = std::make_unique<FormData::Multipart>();
    const int count = input.ConsumeIntegralInRange(0, 4);
    // Once the input is used up, the draws return their lowest values, so stopping here avoids
    // padding the body with empty fields.
    for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        Expected part;
        part.name = Text(input, 16);
        std::unique_ptr<FormData::_BasePart> made;
        // The top body has depth 0. At depth 2 the range shrinks to 0..1 and the nested case
        // cannot be drawn, so bodies go at most three levels deep.
        switch (input.ConsumeIntegralInRange(0, depth < 2 ? 2 : 1)) {
        case 0:
            part.content = input.ConsumeRandomLengthString(64);
            part.contentType = "text/plain";
            made = std::make_unique<FormData::SimplePart>(NyxStringT<char>(part.content));
            break;
        case 1: {
            part.fileName = Text(input, 16);
            const bool typed = input.ConsumeBool();
            // An untyped file passes nullptr below and must come back as "text/plain", which pins
            // the writer's default. A drawn type may be empty, and is then passed as an empty
            // string, not as nullptr.
            part.contentType = typed ? Text(input, 24) : "text/plain";
            std::vector<uint32_t> pieces{input.ConsumeIntegralInRange<uint32_t>(1, 9)};
            part.content = input.ConsumeRandomLengthString(128);
            made = std::make_unique<FormData::FilePart>(NyxFuzz::PieceStream::Create(part.content, pieces),
                                                        NyxStringT<char>(*part.fileName),
                                                        typed ? part.contentType.c_str() : nullptr);
            break;
        }
        default: {
            part.isNested = true;
            auto nested = MakeBody(input, depth + 1, part.nested);
            // Must be read before the move below empties nested. The type carries the nested
            // boundary, which CheckBody later takes from here.
            part.contentType = nested->ContentType().GetString();
            made = std::move(nested);
            break;
        }
        }
        // The name is read here, so part may only be moved into parts afterwards.
        body->AddPart(NyxStringT<char>(part.name), std::move(made));
        parts.push_back(std::move(part));
    }
    return body;
}

// A quoted parameter as the writer escapes it: no quote or line break inside, and with '%22',
// '%0D' and '%0A' read back the original, unless the original held '%' of its own.
void CheckQuoted(std::string_view written, const std::string& original)
{
    Check(written.find_first_of("\"\r\n") == written.npos, "quoted text stays inside its quotes");
    if (original.find('%') != original.npos)
        return;
    std::string decoded(written);
    for (auto [from, to] : {std::pair{"%22", "\""}, {"%0D", "\r"}, {"%0A", "\n"}}) {
        // Three characters become one, and the search resumes after it: in a%22b the match at 1
        // gives a"b and the next search starts at 2.
        for (size_t at = 0; (at = decoded.find(from, at)) != decoded.npos; at += 1)
            decoded.replace(at, 3, to);
    }
    Check(decoded == original, "quoted text reads back");
}

std::string_view After(std::string_view text, std::string_view prefix)
{
    Check(text.starts_with(prefix), "a header line starts as expected");
    return text.substr(prefix.size());
}

void CheckHeaders(std::string_view headers, const Expected& part)
{
    const size_t lineEnd = headers.find("\r\n");
    Check(lineEnd != headers.npos, "two header lines");
    std::string_view disposition =
        After(headers.substr(0, lineEnd), "Content-Disposition: form-data; name=\"");
    const std::string_view typeLine = After(headers.substr(lineEnd + 2), "Content-Type: ");
    // A third header line, or a line break let through from the type, would show up here.
    Check(typeLine.find_first_of("\r\n") == typeLine.npos, "the type stays on its line");
    if (part.contentType.find_first_of("\r\n%") == std::string::npos)
        Check(typeLine == part.contentType, "the type is written as given");

    // The first quote must be the closing one. The name a"b arrives as a%22b, so close is 5; left
    // unescaped, the quote would cut the name to a.
    const size_t close = disposition.find('"');
    Check(close != disposition.npos, "the name is quoted");
    CheckQuoted(disposition.substr(0, close), part.name);
    disposition.remove_prefix(close + 1);
    if (!part.fileName) {
        Check(disposition.empty(), "a field has no file name");
        return;
    }
    disposition = After(disposition, "; filename=\"");
    // Only the last quote is taken off, so a stray one inside the file name is still there for
    // CheckQuoted to find.
    Check(disposition.ends_with('"'), "the file name is quoted");
    CheckQuoted(disposition.substr(0, disposition.size() - 1), *part.fileName);
}

std::string BoundaryOf(std::string_view contentType)
{
    return std::string(After(contentType, "multipart/form-data; boundary="));
}

// Walks the body with a shrinking view that stands just after a delimiter at the start of each
// turn. For boundary B and no parts, the whole body is --B--.
void CheckBody(std::string_view body, const std::string& boundary, const std::vector<Expected>& parts)
{
    Check(!boundary.empty() && boundary.find_first_of(" \"\r\n") == std::string::npos, "a usable boundary");
    const std::string delimiter = "--" + boundary;
    body = After(body, delimiter);
    for (const Expected& part : parts) {
        body = After(body, "\r\n");
        const size_t headEnd = body.find("\r\n\r\n");
        Check(headEnd != body.npos, "the part headers end");
        CheckHeaders(body.substr(0, headEnd), part);
        body.remove_prefix(headEnd + 4);
        // The first match ends the part, so neither the content nor a nested body may contain this
        // delimiter. Empty content gives next == 0, because the line break before the delimiter
        // belongs to the delimiter.
        const size_t next = body.find("\r\n" + delimiter);
        Check(next != body.npos, "the part ends at the boundary");
        const std::string_view content = body.substr(0, next);
        if (part.isNested)
            CheckBody(content, BoundaryOf(part.contentType), part.nested);
        else
            Check(content == part.content, "the part's bytes come back exactly");
        body.remove_prefix(next + 2 + delimiter.size());
    }
    // An extra part would leave a line break and its headers here, while a missing one already
    // fails at the line break expected at the top of the loop.
    Check(body == "--", "the body ends with the closing delimiter");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<Expected> parts;
    auto body = MakeBody(input, 0, parts);
    NyxUtils::Memory::Buffer buffer;
    body->WriteTo(buffer);
    const std::string_view written(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
    const NyxStringT<char> type = body->ContentType();
    Check(BoundaryOf(type.View()) == body->GetBoundary().View(), "the type names the body's boundary");
    CheckBody(written, BoundaryOf(type.View()), parts);
    return 0;
}
