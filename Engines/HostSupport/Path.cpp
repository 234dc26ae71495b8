// SystemIO::Path: joining and taking apart file paths, and wildcard names.
#include "NyxPath.h"

namespace SystemIO::Path {

namespace {

// Gives npos when the path holds no separator. Counting i one above the index lets the unsigned
// loop end at 0 without wrapping.
size_t LastSeparator(std::wstring_view path)
{
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1]))
            return i - 1;
    return std::wstring_view::npos;
}

bool IsAbsolute(std::wstring_view path)
{
#ifdef _WIN32
    // A drive prefix alone is enough, so "C:file" counts as absolute and Combine returns it
    // without the folder.
    if (path.size() >= 2 && path[1] == L':')
        return true;
#endif
    return !path.empty() && IsSeparator(path[0]);
}

// Characters are compared exactly, so case matters on every platform.
bool Matches(std::wstring_view name, std::wstring_view pattern)
{
    // Greedy matching with one back-track point per '*', linear in practice.
    size_t n = 0, p = 0, starP = std::wstring_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            // The star takes nothing at first, and each later mismatch comes back to let it take
            // one more character. With "*b" and "abcb" it takes "a", then "ab", then "abc", and
            // the last "b" matches.
            starP = p++;
            starN = n;
        } else if (starP != std::wstring_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty rest; any other leftover means the name was too short.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool IsSeparator(wchar_t c)
{
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    return c == L'/';
#endif
}

NyxStringT<wchar_t> Combine(NyxStringViewT<wchar_t> a, NyxStringViewT<wchar_t> b)
{
    std::wstring_view first = a.View(), second = b.View();
    if (second.empty())
        return NyxStringT<wchar_t>(first);
    // An absolute second part replaces the first: "a" and "/b" give "/b".
    if (first.empty() || IsAbsolute(second))
        return NyxStringT<wchar_t>(second);
    NyxStringT<wchar_t> out(first);
    size_t lead = 0;
    while (lead < second.size() && IsSeparator(second[lead]))
        ++lead;
    if (!IsSeparator(first.back()))
        out += L'/';
    out.Append(NyxStringViewT<wchar_t>(second.substr(lead)));
    return out;
}

NyxStringT<wchar_t> Combine(NyxStringViewT<wchar_t> folder, NyxStringViewT<wchar_t> name,
                            NyxStringViewT<wchar_t> extension)
{
    NyxStringT<wchar_t> file(name);
    // Both "txt" and ".txt" turn "a" into "a.txt"; an empty extension adds no dot.
    if (!extension.IsEmpty()) {
        if (extension[0] != L'.')
            file += L'.';
        file.Append(extension);
    }
    return Combine(folder, file);
}

NyxStringT<wchar_t> GetFileName(NyxStringViewT<wchar_t> path)
{
    std::wstring_view all = path.View();
    size_t sep = LastSeparator(all);
    // A path that ends in a separator gives an empty name.
    return NyxStringT<wchar_t>(sep == all.npos ? all : all.substr(sep + 1));
}

NyxStringT<wchar_t> GetExtension(NyxStringViewT<wchar_t> path)
{
    NyxStringT<wchar_t> name = GetFileName(path);
    int dot = name.ReverseFind(L'.');
    // A dot at index 0 starts a name, not an extension: ".profile" gives nothing, "a.tar.gz" gives
    // "gz".
    return dot > 0 ? name.Mid(dot + 1) : NyxStringT<wchar_t>();
}

NyxStringT<wchar_t>& RemoveBackslash(NyxStringT<wchar_t>& path)
{
    int n = path.GetLength();
    // A root keeps its separator, because "C:\" cut to "C:" would mean the drive's current folder.
    bool root = n == 1 || (n == 3 && IsAbsolute(path.View()) && path[1] == L':');
    if (n > 0 && IsSeparator(path[n - 1]) && !root)
        path = path.Left(n - 1);
    return path;
}

bool MatchesPattern(NyxStringViewT<wchar_t> name, NyxStringViewT<wchar_t> pattern)
{
    std::wstring_view p = pattern.View();
    if (Matches(name.View(), p))
        return true;
    // As on Windows, "x.*" also takes names without an extension.
    return p.size() >= 2 && p.substr(p.size() - 2) == L".*" &&
           name.View().find(L'.') == std::wstring_view::npos &&
           Matches(name.View(), p.substr(0, p.size() - 2));
}

} // namespace SystemIO::Path
