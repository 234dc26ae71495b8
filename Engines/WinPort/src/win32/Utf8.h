#pragma once
// UTF-8 <-> wide text for WinPort's own use (file names, message texts, the network engines).
// Invalid input never fails: malformed UTF-8 (one U+FFFD for each maximal subpart, the rule of the
// host strings as well) and unpaired surrogates become U+FFFD. Wide text may
// hold UTF-16 surrogate pairs (text that came from a 16-bit source); they are joined.
#include <string>
#include <string_view>

namespace WinPort {

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view bytes);

} // namespace WinPort
