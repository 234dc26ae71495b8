#pragma once
// Conversion of a named character set to UTF-8 for TextStreamReader, by the platform's converter.
#include <string>
#include <string_view>

namespace NyxUtils {

class CharsetToUtf8 {
  public:
    // Not open when the platform does not know the name.
    explicit CharsetToUtf8(const std::string& charsetName);
    ~CharsetToUtf8();
    CharsetToUtf8(const CharsetToUtf8&) = delete;
    CharsetToUtf8& operator=(const CharsetToUtf8&) = delete;

    bool IsOpen() const;
    // Appends the UTF-8 form of the bytes. Bytes that are invalid in the charset become U+FFFD; a
    // sequence cut off at the end waits for the next call.
    void Convert(std::string_view bytes, std::string& utf8);
    // Ends the text: a sequence still incomplete becomes U+FFFD.
    void Finish(std::string& utf8);

  private:
    void* handle;
    // How many bytes to skip past an invalid sequence: the code unit of the charset.
    size_t unit = 1;
    std::string pending;
};

} // namespace NyxUtils
