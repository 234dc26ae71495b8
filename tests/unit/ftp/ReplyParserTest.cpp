// Reply framing: where a reply ends, and which lines are not FTP at all.
#include "wininet/ftp/Reply.h"

#include <gtest/gtest.h>

using namespace WinPort::Ftp;

namespace {

struct Parsed {
    Error error = Error::None;
    bool complete = false;
    size_t linesTaken = 0;
    Reply reply;
};

// Passes lines to a new parser until it reports an error or a complete reply. The count includes
// the line that ended the run, and the reply is taken only when complete; after an error it stays
// default.
Parsed Feed(const std::vector<std::string>& lines)
{
    ReplyParser parser;
    Parsed result;
    for (const std::string& line : lines) {
        ++result.linesTaken;
        result.error = parser.Add(line, result.complete);
        if (result.error != Error::None || result.complete)
            break;
    }
    if (result.complete)
        result.reply = parser.Take();
    return result;
}

// The name also becomes part of the test's name, where GoogleTest permits only letters, digits and
// underscores.
struct FramingCase {
    const char* name;
    std::vector<std::string> lines;
    int code;
    size_t lines_in_reply;
};

class ReplyFraming : public testing::TestWithParam<FramingCase> {};

// The line count matters as much as the code: in "stops_at_first_end" three lines are supplied but
// the reply must hold two, leaving the third for the next reply.
TEST_P(ReplyFraming, EndsAtTheRightLine)
{
    const FramingCase& c = GetParam();
    Parsed p = Feed(c.lines);
    ASSERT_EQ(p.error, Error::None);
    ASSERT_TRUE(p.complete);
    EXPECT_EQ(p.reply.code, c.code);
    EXPECT_EQ(p.reply.lines.size(), c.lines_in_reply);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyFraming,
    testing::Values(FramingCase{"single", {"220 ready"}, 220, 1}, FramingCase{"bare_code", {"200"}, 200, 1},
                    FramingCase{"multi", {"230-Welcome", "second", "230 done"}, 230, 3},
                    // Interior lines may start with digits, another code, or the same code and '-'.
                    FramingCase{"interior_codes",
                                {"211-Features:", "220 not the end", "211-still in", " MLST", "211 End"},
                                211,
                                5},
                    FramingCase{"bare_code_ends_multi", {"230-a", "230"}, 230, 2},
                    FramingCase{"stops_at_first_end", {"250-x", "250 end", "250 next reply"}, 250, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyParser, RefusesWhatIsNotAReply)
{
    // These fail on the first line: no code, too few digits, a code outside the accepted range, or
    // a character after the code that is neither a space nor '-'.
    for (const char* first : {"hello", "22 short", "600 out of range", "099 low", "220x", ""})
        EXPECT_EQ(Feed({first}).error, Error::InvalidResponse) << first;
}

TEST(ReplyParser, BoundsLineLengthAndLineCount)
{
    // The code and space add four characters to MaxLine, which puts the line over the limit.
    EXPECT_EQ(Feed({"220 " + std::string(ReplyParser::MaxLine, 'a')}).error, Error::InvalidResponse);
    std::vector<std::string> endless{"220-start"};
    // Fills up with "more", a line that never ends the reply. Four lines would be left over after
    // MaxLines + 1, so the error must come from the limit and not from running out of input.
    endless.resize(ReplyParser::MaxLines + 5, "more");
    Parsed p = Feed(endless);
    EXPECT_EQ(p.error, Error::InvalidResponse);
    EXPECT_EQ(p.linesTaken, ReplyParser::MaxLines + 1);
}

TEST(ReplyParser, TextJoinsLinesWithCrLfAndParserStartsAfresh)
{
    ReplyParser parser;
    bool complete = false;
    ASSERT_EQ(parser.Add("550-No such", complete), Error::None);
    ASSERT_EQ(parser.Add("550 file.", complete), Error::None);
    ASSERT_TRUE(complete);
    EXPECT_EQ(parser.Take().Text(), "550-No such\r\n550 file.");
    // The same parser is used again after Take, so nothing of the finished 550 reply may remain in
    // it.
    ASSERT_EQ(parser.Add("226 ok", complete), Error::None);
    EXPECT_TRUE(complete);
    EXPECT_EQ(parser.Take().code, 226);
}

} // namespace
