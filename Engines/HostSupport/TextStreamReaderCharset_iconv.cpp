// Character sets other than UTF-8 through iconv.
#include "TextStreamReaderCharset.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iconv.h>

namespace NyxUtils {

namespace {

const iconv_t Closed = reinterpret_cast<iconv_t>(-1);
constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// The code unit of the Unicode encodings (UTF-16, UTF-32, UCS-2, UCS-4 and their aliases), whose invalid
// sequences are skipped a whole unit at a time; one byte for every other charset. Judged by the name
// without case, '-' and '_': digits alone would take CP932 or CP1162 for one.
size_t CodeUnitOf(const std::string& name)
{
    std::string key;
    for (char c : name)
        if (c != '-' && c != '_')
            key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (key.starts_with("UTF32") || key.find("UCS4") != std::string::npos || key == "WCHART")
        return 4;
    if (key.starts_with("UTF16") || key.find("UCS2") != std::string::npos || key == "UNICODE" ||
        key == "UNICODELITTLE" || key == "UNICODEBIG" || key == "CSUNICODE")
        return 2;
    return 1;
}

} // namespace

CharsetToUtf8::CharsetToUtf8(const std::string& charsetName)
    : handle(iconv_open("UTF-8", charsetName.c_str())), unit(CodeUnitOf(charsetName))
{
}

CharsetToUtf8::~CharsetToUtf8()
{
    if (IsOpen())
        iconv_close(static_cast<iconv_t>(handle));
}

bool CharsetToUtf8::IsOpen() const
{
    return static_cast<iconv_t>(handle) != Closed;
}

void CharsetToUtf8::Convert(std::string_view bytes, std::string& utf8)
{
    std::string input = pending;
    input.append(bytes);
    pending.clear();
    char* in = input.data();
    size_t inLeft = input.size();
    char out[16 * 1024];
    while (inLeft > 0) {
        char* next = out;
        size_t outLeft = sizeof out;
        size_t result = iconv(static_cast<iconv_t>(handle), &in, &inLeft, &next, &outLeft);
        utf8.append(out, static_cast<size_t>(next - out));
        if (result != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        if (errno == EINVAL) {
            pending.assign(in, inLeft);
            return;
        }
        utf8.append(Replacement);
        size_t skip = std::min(unit, inLeft);
        in += skip;
        inLeft -= skip;
    }
}

void CharsetToUtf8::Finish(std::string& utf8)
{
    if (!pending.empty()) {
        utf8.append(Replacement);
        pending.clear();
    }
    // Stateful charsets may owe a last shift back to their initial state.
    char out[64];
    char* next = out;
    size_t outLeft = sizeof out;
    iconv(static_cast<iconv_t>(handle), nullptr, nullptr, &next, &outLeft);
    utf8.append(out, static_cast<size_t>(next - out));
}

} // namespace NyxUtils
