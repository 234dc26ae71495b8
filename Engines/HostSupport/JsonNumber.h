#pragma once
// The value of a JSON number's text, as Json::Parse gives it.
#include <string_view>

namespace Json {

// The nearest double to a number of JSON's grammar; false when it is beyond the range of a double.
// Numbers too small for one become zero of their sign.
bool NumberValue(std::string_view number, double& value);

} // namespace Json
