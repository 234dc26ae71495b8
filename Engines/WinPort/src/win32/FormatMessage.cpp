// FormatMessageW: a message from a table (or a caller's string), its inserts and escapes expanded,
// delivered into the caller's buffer or a LocalAlloc'd one.
#include "ErrnoMapping.h"
#include "MessageTables.h"
#include "Modules.h"
#include "Utf8.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

using namespace WinPort;

namespace {

// The message's pointer-sized arguments, from an array or read in order from a va_list.
class Arguments {
  public:
    Arguments(va_list* list, bool isArray) : list(list), isArray(isArray) {}

    // Inserts are numbered from 1. Only a missing argument list is detected, so the caller must
    // supply as many arguments as the message's highest insert number.
    bool Get(int index, DWORD_PTR& value)
    {
        if (!list)
            return false;
        if (isArray) {
            value = reinterpret_cast<const DWORD_PTR*>(list)[index - 1];
            return true;
        }
        // A va_list can only be read forwards, so values are kept as they are read. A message "%2
        // %1" first reads two arguments, then takes the first from the stored ones.
        while (static_cast<int>(read.size()) < index)
            read.push_back(va_arg(*list, DWORD_PTR));
        value = read[index - 1];
        return true;
    }

  private:
    va_list* list;
    const bool isArray;
    std::vector<DWORD_PTR> read;
};

std::wstring TextArgument(DWORD_PTR value, bool narrow)
{
    // A null pointer becomes visible text instead of being dereferenced.
    if (!value)
        return L"(null)";
    return narrow ? Utf8ToWide(reinterpret_cast<const char*>(value))
                  : reinterpret_cast<const wchar_t*>(value);
}

// One insert with a printf-style format, as the platform reads it: "s" wide text, "S" or
// "hs" 8-bit text, integers 32-bit unless "I64"/"ll".
std::wstring FormatInsert(const std::wstring& spec, DWORD_PTR value)
{
    size_t p = 0;
    std::wstring head;
    // Flags, width and precision are handed on to swprintf as written. A star is not among them,
    // so "*d" ends up as an unknown conversion below.
    while (p < spec.size() && std::wcschr(L"-+ #0123456789.", spec[p]))
        head += spec[p++];
    bool is64 = false;
    bool narrow = false;
    // Size prefixes may follow one another and are dropped here; is64 brings them back as "ll". So
    // "08I64x" becomes the format "%08llx" with a 64-bit value.
    for (;;) {
        if (spec.compare(p, 3, L"I64") == 0) {
            is64 = true, p += 3;
        } else if (spec.compare(p, 3, L"I32") == 0) {
            p += 3;
        } else if (spec.compare(p, 2, L"ll") == 0) {
            is64 = true, p += 2;
        } else if (p < spec.size() && (spec[p] == L'h' || spec[p] == L'l' || spec[p] == L'w')) {
            // The last prefix decides, so an "l" or "w" after an "h" makes the text wide again.
            narrow = spec[p] == L'h';
            ++p;
        } else {
            break;
        }
    }
    // A spec without a conversion is taken as text: "20" pads a string to 20 characters.
    const wchar_t conversion = p < spec.size() ? spec[p] : L's';
    std::wstring text;
    std::wstring format = L"%" + head;
    switch (conversion) {
    case L's':
    case L'S':
        text = TextArgument(value, narrow || conversion == L'S');
        format += L"ls";
        break;
    case L'c':
    case L'C':
        // An 8-bit character keeps only the low byte of the argument; a wide one keeps the low 32
        // bits.
        text.assign(1, static_cast<wchar_t>(value & (narrow || conversion == L'C' ? 0xFF : 0xFFFFFFFF)));
        format += L"ls";
        break;
    case L'd':
    case L'i':
    case L'u':
    case L'x':
    case L'X':
    case L'o':
    case L'p':
        break;
    default:
        // An unknown conversion puts the spec's own text in the output and leaves the argument
        // unused.
        return spec;
    }
    std::vector<wchar_t> buffer(text.size() + 512);
    int written;
    if (!text.empty())
        written = std::swprintf(buffer.data(), buffer.size(), format.c_str(), text.c_str());
    else if (conversion == L'p')
        written = std::swprintf(buffer.data(), buffer.size(), (format + L"p").c_str(),
                                reinterpret_cast<void*>(value));
    else if (conversion == L'd' || conversion == L'i')
        written = is64 ? std::swprintf(buffer.data(), buffer.size(), (format + L"ll" + conversion).c_str(),
                                       static_cast<long long>(value))
                       : std::swprintf(buffer.data(), buffer.size(), (format + conversion).c_str(),
                                       static_cast<int>(value));
    else
        written = is64 ? std::swprintf(buffer.data(), buffer.size(), (format + L"ll" + conversion).c_str(),
                                       static_cast<unsigned long long>(value))
                       : std::swprintf(buffer.data(), buffer.size(), (format + conversion).c_str(),
                                       static_cast<unsigned>(value));
    // A failed conversion, such as a result too long for the buffer, adds nothing and does not
    // fail the whole message.
    return written < 0 ? std::wstring() : std::wstring(buffer.data(), static_cast<size_t>(written));
}

// Expands %1..%99 (with an optional !spec!) and the escapes %0 %n %r %t %% %. %! and "% ".
bool Expand(const std::wstring& message, Arguments& arguments, std::wstring& out)
{
    // One pass from left to right. Inserted text goes straight to the output and is not scanned
    // again, so a percent sign inside an argument stays as it is.
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] != L'%') {
            out += message[i];
            continue;
        }
        // A lone percent sign at the very end is dropped.
        if (++i >= message.size())
            break;
        const wchar_t escape = message[i];
        // Ends the message at once, which also leaves off the line break that FindTemplate adds to
        // table texts.
        if (escape == L'0')
            return true;
        if (escape < L'1' || escape > L'9') {
            out += escape == L'n'   ? L"\r\n"
                   : escape == L'r' ? L"\r"
                   : escape == L't' ? L"\t"
                                    : std::wstring(1, escape);
            continue;
        }
        int index = escape - L'0';
        // Takes two digits at most, so "%123" is insert 12 followed by the character "3".
        if (i + 1 < message.size() && std::iswdigit(static_cast<wint_t>(message[i + 1])))
            index = index * 10 + (message[++i] - L'0');
        std::wstring spec = L"s";
        if (i + 1 < message.size() && message[i + 1] == L'!') {
            const size_t end = message.find(L'!', i + 2);
            if (end == std::wstring::npos) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            // For "%1!08x!" this cuts out "08x" and leaves i on the closing mark, which the loop
            // then steps over.
            spec = message.substr(i + 2, end - i - 2);
            i = end;
        }
        DWORD_PTR value = 0;
        if (!arguments.Get(index, value)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        out += FormatInsert(spec, value);
    }
    return true;
}

// The message text with its final line break, or false with the platform's error.
bool FindTemplate(DWORD flags, LPCVOID source, DWORD messageId, std::wstring& message)
{
    // A caller's string takes precedence over the tables and is used as it is, with no line break
    // added.
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (!source)
            return Fail(ERROR_INVALID_PARAMETER);
        message = static_cast<LPCWSTR>(source);
        return true;
    }
    if (!(flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM)))
        return Fail(ERROR_INVALID_PARAMETER);
    // Tells the two failures apart: a table was consulted but lacks the message, or there was no
    // table to consult.
    bool searched = false;
    const wchar_t* text = nullptr;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        if (const auto module = MessageModuleOf(static_cast<HMODULE>(const_cast<void*>(source)))) {
            searched = true;
            text = FindMessageText(*module, messageId);
        }
    }
    // The system table is the fallback when the module has no table or lacks this message.
    if (!text && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
        searched = true;
        text = FindMessageText(MessageModule::System, messageId);
    }
    if (!text)
        return Fail(searched ? ERROR_MR_MID_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    message = std::wstring(text) + L"\r\n";
    return true;
}

// FORMAT_MESSAGE_MAX_WIDTH_MASK: the text's own line breaks become spaces; the last one goes.
void Unwrap(std::wstring& message)
{
    std::wstring flat;
    for (size_t i = 0; i < message.size(); ++i) {
        // A CR LF pair counts as one break, so "a\r\nb\r\n" becomes "a b" once the trailing space
        // is removed.
        if (message[i] == L'\r' && i + 1 < message.size() && message[i + 1] == L'\n')
            ++i;
        flat += (message[i] == L'\r' || message[i] == L'\n') ? L' ' : message[i];
    }
    while (!flat.empty() && flat.back() == L' ')
        flat.pop_back();
    message = std::move(flat);
}

// Returns the length without the terminator, or 0 on failure. With FORMAT_MESSAGE_ALLOCATE_BUFFER,
// `buffer` is really the address of a pointer that receives the new block, which the caller then
// owns.
DWORD Deliver(DWORD flags, const std::wstring& text, LPWSTR buffer, DWORD size)
{
    if (!buffer)
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // Here `size` is a minimum in characters: 5 characters of text with size 0 get room for 6,
        // with size 100 for 100.
        const size_t characters = std::max<size_t>(text.size() + 1, size);
        auto* block = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, characters * sizeof(wchar_t)));
        if (!block)
            return 0;
        std::copy(text.begin(), text.end(), block);
        block[text.size()] = L'\0';
        *reinterpret_cast<LPWSTR*>(buffer) = block;
        return static_cast<DWORD>(text.size());
    }
    // The terminator needs room too, and a buffer that is too small is left untouched.
    if (text.size() + 1 > size)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return static_cast<DWORD>(text.size());
}

} // namespace

// Every language id gets the English text: the tables hold no other language.
extern "C" DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPWSTR buffer,
                                       DWORD size, va_list* arguments)
{
    // Cleared before anything can fail, so the caller finds null rather than an old pointer after
    // an error.
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) && buffer)
        *reinterpret_cast<LPWSTR*>(buffer) = nullptr;
    std::wstring message;
    if (!FindTemplate(flags, source, messageId, message))
        return 0;
    // Runs before the inserts are expanded, so line breaks from "%n" or from arguments survive.
    if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == FORMAT_MESSAGE_MAX_WIDTH_MASK)
        Unwrap(message);
    // The escapes stay in the text as well: "%1" and "%n" are delivered literally.
    if (flags & FORMAT_MESSAGE_IGNORE_INSERTS)
        return Deliver(flags, message, buffer, size);
    Arguments inserts(arguments, (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0);
    std::wstring text;
    if (!Expand(message, inserts, text))
        return 0;
    return Deliver(flags, text, buffer, size);
}
