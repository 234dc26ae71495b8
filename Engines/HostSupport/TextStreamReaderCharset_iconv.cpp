// Character sets other than UTF-8 through iconv.
#include "TextStreamReaderCharset.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace NyxUtils {

namespace {

const iconv_t Closed = reinterpret_cast<iconv_t>(-1);
constexpr std::string_view Replacement = "\xEF\xBF\xBD";

size_t CodeUnitOf(const std::string& name)
{
    if (name.find("32") != std::string::npos || name.find("UCS-4") != std::string::npos ||
        name.find("ucs-4") != std::string::npos)
        return 4;
    if (name.find("16") != std::string::npos || name.find("UCS-2") != std::string::npos ||
        name.find("ucs-2") != std::string::npos)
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
