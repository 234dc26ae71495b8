// SystemIO::URL over arbitrary text: parsing, reference resolution and query building. The input is
// three texts separated by newlines: a URL (or base), a reference, and a query name and value
// separated by '='.
#include "FuzzSupport.h"

#include <NyxUrl.h>

using NyxFuzz::Check;
using NyxFuzz::Wide;
using SystemIO::URL;

namespace {

// Cuts the first line off rest and returns it without its newline. The last line needs no newline,
// and further calls give empty text: a\nb yields a, then b, then nothing.
std::string_view NextLine(std::string_view& rest)
{
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == rest.npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

// The port range is checked for invalid URLs too; the rules on '?' and '#' apply to valid ones
// only.
void CheckParts(const URL& url)
{
    Check(url.GetPortNumber() >= 0 && url.GetPortNumber() <= 65535, "the port is a port");
    if (!url.IsValid()) {
        Check(url.GetProtocol().IsEmpty() && url.GetHostName().IsEmpty() && url.GetPath().IsEmpty() &&
                  url.GetQueryString().IsEmpty() && url.GetPortNumber() == 0,
              "an invalid URL has no parts");
        return;
    }
    const NyxStringT<wchar_t> query = url.GetQueryString();
    Check(query.IsEmpty() || query[0] == L'?', "the query starts with '?'");
    const NyxStringT<wchar_t> fragment = url.GetFragment();
    Check(fragment.IsEmpty() || fragment[0] == L'#', "the fragment starts with '#'");
}

int Hex(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1; // AppendQueryParam writes upper-case escapes only
}

// Returns bytes, not characters, because each escape stands for one UTF-8 byte: %C3%A9 gives the
// two bytes of one letter. A '+' stays a '+', so a space written that way would not compare equal.
std::string PercentDecode(std::wstring_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%') {
            // The length test comes first and keeps the two reads inside the text; an escape cut
            // short, such as a final %4, fails here.
            Check(i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0, "escapes are whole");
            out.push_back(static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])));
            i += 2;
        } else {
            Check(text[i] < 0x80, "the query pair is ASCII");
            out.push_back(static_cast<char>(text[i]));
        }
    }
    return out;
}

// An empty result counts as a refusal to resolve, and nothing more is asked of it.
void CheckCombine(const NyxStringT<wchar_t>& base, const NyxStringT<wchar_t>& reference)
{
    const NyxStringT<wchar_t> combined = URL::Combine(base, reference);
    if (combined.IsEmpty())
        return;
    const URL target(combined);
    Check(target.IsValid(), "a resolved reference is a valid URL");
    Check(!target.GetProtocol().IsEmpty(), "a resolved reference is absolute");
    Check(URL::Combine(combined, combined) == combined, "resolving an absolute URL gives itself");
    // A reference without a scheme or an authority of its own stays on the base's server.
    NyxStringT<wchar_t> trimmed = reference;
    // Without trimming, leading blanks would hide the // of a reference that names its own host,
    // and the host check below would wrongly apply to it.
    trimmed.Trim();
    const URL ref(reference);
    if (ref.IsValid() && ref.GetProtocol().IsEmpty() && !trimmed.View().starts_with(L"//")) {
        const URL origin(base);
        Check(target.GetHostName() == origin.GetHostName(), "a relative reference keeps the host");
        Check(target.GetPortNumber() == origin.GetPortNumber(), "a relative reference keeps the port");
    }
}

void CheckAppendQueryParam(const NyxStringT<wchar_t>& url, std::string_view pair)
{
    // The first '=' splits the pair, so a=b=c has the value b=c. Without one, the whole line is
    // the name and the value is empty.
    const size_t equals = pair.find('=');
    const NyxStringT<wchar_t> name = Wide(pair.substr(0, equals));
    const NyxStringT<wchar_t> value =
        Wide(equals == pair.npos ? std::string_view() : pair.substr(equals + 1));
    NyxStringT<wchar_t> changed = url;
    const bool appended = URL::AppendQueryParam(changed, name, value);
    Check(appended == !name.IsEmpty(), "a parameter needs a name");
    if (!appended) {
        Check(changed == url, "a refused parameter changes nothing");
        return;
    }
    const std::wstring& before = url.Std();
    const std::wstring& after = changed.Std();
    // The new pair belongs before the fragment. For p?x=1#f and the pair a=b, head is p?x=1, tail
    // is #f and the added text is &a=b.
    const size_t hash = before.find(L'#');
    const std::wstring head = before.substr(0, hash);
    const std::wstring tail = hash == before.npos ? std::wstring() : before.substr(hash);
    Check(after.starts_with(head) && after.ends_with(tail), "the URL around the new pair is kept");
    // The subtraction cannot wrap: head holds no '#' and a non-empty tail begins with one, so the
    // two cannot overlap in after.
    const std::wstring_view added =
        std::wstring_view(after).substr(head.size(), after.size() - head.size() - tail.size());
    // start is 0 when no separator was added, and 1 after a single '?' or '&'. A larger value
    // means a doubled separator.
    const size_t start = added.find_first_not_of(L"?&");
    Check(start != added.npos && start <= 1, "one separator before the pair");
    const std::wstring_view encoded = added.substr(start);
    // The first '=' must be the pair's own, so one inside the name has to arrive escaped.
    const size_t sign = encoded.find(L'=');
    Check(sign != encoded.npos, "the pair has '='");
    Check(PercentDecode(encoded.substr(0, sign)) == NyxFuzz::Utf8(name), "the name comes back");
    Check(PercentDecode(encoded.substr(sign + 1)) == NyxFuzz::Utf8(value), "the value comes back");
}

} // namespace

// The NextLine calls share rest, so their order decides which line plays which role. The first
// text serves as the URL, as the base and as the target of the new pair, whether or not it is
// valid.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const NyxStringT<wchar_t> first = Wide(NextLine(rest));
    const NyxStringT<wchar_t> second = Wide(NextLine(rest));
    const std::string_view pair = NextLine(rest);

    const URL url(first);
    Check(url.GetURL() == first, "the URL keeps its text");
    CheckParts(url);
    CheckParts(URL(second));
    CheckCombine(first, second);
    CheckAppendQueryParam(first, pair);
    return 0;
}
