// multipart/form-data bodies, byte for byte.
#include "FormData.h"

#include <gtest/gtest.h>

using namespace NyxWeb::Http::FormData;

namespace {

// Builds the string from a pointer range, not a C string, so zero bytes in the output survive.
// Writing a file part also advances its stream.
std::string Written(const _BasePart& part)
{
    NyxUtils::Memory::Buffer buffer;
    part.WriteTo(buffer);
    return std::string(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

std::string Boundary(const Multipart& body)
{
    return body.GetBoundary().GetString();
}

// The stream needs its own copy, because callers pass temporaries that are gone before the body is
// written.
NyxUtils::Stream StreamOf(const std::string& bytes)
{
    return NyxUtils::MemStream::OpenOnCopy(bytes.data(), bytes.size());
}

} // namespace

TEST(FormData, EmptyBodyIsOnlyTheClosingBoundary)
{
    Multipart body;
    // Without parts there is no opening delimiter and no line break, just the boundary between two
    // pairs of hyphens.
    EXPECT_EQ(Written(body), "--" + Boundary(body) + "--");
}

TEST(FormData, BoundaryIsAFreshGuidNamedByTheContentType)
{
    Multipart first, second;
    EXPECT_NE(Boundary(first), Boundary(second));
    // A GUID without braces has 32 hex digits and 4 hyphens.
    EXPECT_EQ(Boundary(first).size(), 36u);
    EXPECT_EQ(first.ContentType(), ("multipart/form-data; boundary=" + Boundary(first)).c_str());
    EXPECT_TRUE(first.ContentDisposition().IsEmpty());
}

TEST(FormData, TextAndFileFieldsInTheOrderAdded)
{
    Multipart body;
    body.AddPart("n", std::make_unique<SimplePart>("v"));
    // A repeated name is kept as a second part, and an empty value still gets its full set of
    // headers.
    body.AddPart("n", std::make_unique<SimplePart>(""));
    // The length 4 is explicit because a plain literal would stop at the leading zero byte. The
    // content also holds a line break that must pass through unchanged.
    body.AddPart("upload", std::make_unique<FilePart>(StreamOf(std::string("\0\xff\r\n", 4)), "a.bin",
                                                      "application/octet-stream"));
    // A null type falls back to text/plain, as the expected bytes below show.
    body.AddPart("notes", std::make_unique<FilePart>(StreamOf("text"), "n.txt", nullptr));
    const std::string b = Boundary(body);
    // Each part is a delimiter line, its headers, a blank line, the data and a CRLF. That last
    // CRLF puts the next delimiter on its own line, and it is all that follows the blank line for
    // the empty value.
    const std::string expected = "--" + b + "\r\n" +
                                 "Content-Disposition: form-data; name=\"n\"\r\n"
                                 "Content-Type: text/plain\r\n\r\n"
                                 "v\r\n"
                                 "--" +
                                 b + "\r\n" +
                                 "Content-Disposition: form-data; name=\"n\"\r\n"
                                 "Content-Type: text/plain\r\n\r\n"
                                 "\r\n"
                                 "--" +
                                 b + "\r\n" +
                                 "Content-Disposition: form-data; name=\"upload\"; filename=\"a.bin\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" +
                                 std::string("\0\xff\r\n", 4) + "\r\n" + "--" + b + "\r\n" +
                                 "Content-Disposition: form-data; name=\"notes\"; filename=\"n.txt\"\r\n"
                                 "Content-Type: text/plain\r\n\r\n"
                                 "text\r\n"
                                 "--" +
                                 b + "--";
    EXPECT_EQ(Written(body), expected);
}

TEST(FormData, NestedMultipartIsWrittenAsAPartWithItsOwnBoundary)
{
    auto inner = std::make_unique<Multipart>();
    inner->AddPart("i", std::make_unique<SimplePart>("x"));
    // Bytes and type must be taken before the move below, which leaves inner null. Comparing them
    // later relies on a multipart giving the same bytes each time it is written.
    const std::string innerBytes = Written(*inner);
    const std::string innerType = inner->ContentType().GetString();
    Multipart outer;
    outer.AddPart("nested", std::move(inner));
    const std::string b = Boundary(outer);
    // The inner body ends with its own closing boundary; the CRLF after it belongs to the outer
    // part.
    EXPECT_EQ(Written(outer),
              "--" + b + "\r\nContent-Disposition: form-data; name=\"nested\"\r\nContent-Type: " + innerType +
                  "\r\n\r\n" + innerBytes + "\r\n--" + b + "--");
}

TEST(FormData, FilePartReadsOnFromTheSharedStreamPosition)
{
    NyxUtils::Stream stream = StreamOf("0123456789");
    ASSERT_TRUE(stream.Seek(4));
    FilePart part(stream, "f", "text/plain");
    FilePart copy(part);
    // Writing moves the shared position from 4 to 10, so the order of these two checks matters.
    EXPECT_EQ(Written(part), "456789");
    EXPECT_EQ(Written(copy), ""); // the copy shares the stream, now at its end
    EXPECT_EQ(stream.GetPosition(), 10u);
}

TEST(FormData, WritingAppendsAndCanBeRepeated)
{
    Multipart body;
    body.AddPart("k", std::make_unique<SimplePart>("v"));
    NyxUtils::Memory::Buffer buffer;
    // Content already in the buffer must stay in front of the body.
    buffer.Append("prefix", 6, 1);
    body.WriteTo(buffer);
    const std::string once = Written(body);
    EXPECT_EQ(std::string(buffer.GetData(), buffer.GetData() + buffer.GetSize()), "prefix" + once);
    // Repeating works here because the value is held in memory; a file part would go on from
    // wherever its stream stands.
    EXPECT_EQ(Written(body), once);
}

TEST(FormData, NamesThatCouldBreakTheirLineAreEscapedAsBrowsersDo)
{
    Multipart body;
    body.AddPart("a\"b\r\nX-Injected: 1",
                 std::make_unique<FilePart>(StreamOf(""), "evil\".txt\n", "text/x\r\nY: 2"));
    const std::string written = Written(body);
    // A quote becomes %22, CR becomes %0D and LF becomes %0A, while colon and space stay. The text
    // after the line break therefore remains inside the quoted name and starts no header of its
    // own.
    EXPECT_NE(written.find("name=\"a%22b%0D%0AX-Injected: 1\"; filename=\"evil%22.txt%0A\"\r\n"),
              std::string::npos)
        << written;
    // The content type is not quoted, yet its line breaks are escaped in the same way.
    EXPECT_NE(written.find("Content-Type: text/x%0D%0AY: 2\r\n\r\n"), std::string::npos);
}

TEST(FormData, PartsCopyAndMoveMemberByMember)
{
    SimplePart text("t");
    // The inner expression copies text first, so the move takes from that temporary and text keeps
    // its value.
    SimplePart moved(std::move(SimplePart(text)));
    text = moved;
    EXPECT_EQ(Written(text), "t");
    FilePart file(StreamOf("abc"), "f.txt", "image/png");
    // Starts with a different stream, name and type, so each of the three checks below fails if
    // the assignment skips its member.
    FilePart other(StreamOf(""), "g", nullptr);
    other = file;
    EXPECT_EQ(other.ContentType(), "image/png");
    // Begins with a semicolon because the multipart writes the form-data and name fields in front
    // of it.
    EXPECT_EQ(other.ContentDisposition(), "; filename=\"f.txt\"");
    EXPECT_EQ(Written(other), "abc");
}
