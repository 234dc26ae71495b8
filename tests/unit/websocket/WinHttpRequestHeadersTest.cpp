// WinHTTP's modifiers for adding header fields to the upgrade request.
#include "winhttp/RequestHeaders.h"

#include <gtest/gtest.h>

using namespace WinPort::WinHttp;

namespace {

TEST(WinHttpRequestHeaders, ModifiersDecideHowAFieldJoinsTheList)
{
    const HeaderFields start{{"Accept", "text/*"}, {"X-One", "1"}};
    // field is offered to a copy of start; after is the whole list expected then, order and
    // spelling included.
    struct Case {
        DWORD modifiers;
        std::pair<std::string, std::string> field;
        DWORD error;
        HeaderFields after;
    };
    // Names match without regard to case, and a joined or replaced field keeps its place and its
    // old spelling. Without modifiers even a duplicate is appended. Coalescing puts ", " or "; "
    // between old and new value. Replacing with an empty value removes the field; replacing an
    // absent one fails unless ADD is given too.
    const Case cases[] = {
        {0,
         {"accept", "audio/*"},
         ERROR_SUCCESS,
         {{"Accept", "text/*"}, {"X-One", "1"}, {"accept", "audio/*"}}},
        {WINHTTP_ADDREQ_FLAG_ADD_IF_NEW, {"ACCEPT", "x"}, ERROR_WINHTTP_HEADER_ALREADY_EXISTS, start},
        {WINHTTP_ADDREQ_FLAG_ADD_IF_NEW,
         {"New", "x"},
         ERROR_SUCCESS,
         {{"Accept", "text/*"}, {"X-One", "1"}, {"New", "x"}}},
        {WINHTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA,
         {"accept", "audio/*"},
         ERROR_SUCCESS,
         {{"Accept", "text/*, audio/*"}, {"X-One", "1"}}},
        {WINHTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON,
         {"accept", "q"},
         ERROR_SUCCESS,
         {{"Accept", "text/*; q"}, {"X-One", "1"}}},
        {WINHTTP_ADDREQ_FLAG_REPLACE, {"x-one", "2"}, ERROR_SUCCESS, {{"Accept", "text/*"}, {"X-One", "2"}}},
        {WINHTTP_ADDREQ_FLAG_REPLACE, {"x-one", ""}, ERROR_SUCCESS, {{"Accept", "text/*"}}},
        {WINHTTP_ADDREQ_FLAG_REPLACE, {"x-two", "2"}, ERROR_WINHTTP_HEADER_NOT_FOUND, start},
        {WINHTTP_ADDREQ_FLAG_REPLACE | WINHTTP_ADDREQ_FLAG_ADD,
         {"x-two", "2"},
         ERROR_SUCCESS,
         {{"Accept", "text/*"}, {"X-One", "1"}, {"x-two", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.modifiers << " " << c.field.first);
        // A fresh copy, so that no case sees another's changes.
        HeaderFields list = start;
        EXPECT_EQ(AddHeaderFields(list, {c.field}, c.modifiers), c.error);
        // Checked after errors too: a refused field has to leave the list as it was.
        EXPECT_EQ(list, c.after);
    }
}

} // namespace
