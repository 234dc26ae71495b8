#pragma once
// RapidJSON's SAX reader as the judge of JSON text: it names the problem of a refused text with its
// position, and settles the numbers whose acceptance depends on how the reader scans them.
#include "NyxString.h"

#include <cstddef>
#include <string_view>

namespace Json {

// "JSON parse error at line L, column C (offset O): <problem>" for a text Json::Parse refuses.
NyxStringT<wchar_t> DescribeParseError(const char* utf8, size_t length);
NyxStringT<wchar_t> DescribeParseError(const wchar_t* text, size_t length);

// Whether the reader accepts the text of a number of JSON's grammar: it refuses integer parts
// beyond about 1e308 and positive exponents past 308 (after the fraction's digits) even where the
// value would be in range.
bool ReaderAcceptsNumber(std::string_view number);

} // namespace Json
