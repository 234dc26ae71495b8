/*
 * Splits a date into words and tells the three HTTP forms apart by the number of words and the
 * zone at the end. The helpers each read one piece and report failure through their result.
 * ParseHttpDate then checks the ranges they leave open and works out the day of the week from the
 * date itself, so the weekday name in the text is not checked.
 */
#include "HttpDate.h"

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

namespace WinPort::Internet {

namespace {

// Gives 1 to 12, or 0 for no month name, which lets ParseHttpDate assign and test in one
// condition.
int MonthNumber(std::string_view name)
{
    static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    if (name.size() != 3)
        return 0;
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 12; ++i)
        if (months[i] == lower)
            return i + 1;
    return 0;
}

bool Number(std::string_view text, int& value)
{
    // At most four digits, so the value cannot overflow an int.
    if (text.empty() || text.size() > 4)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool Clock(std::string_view text, int& hour, int& minute, int& second)
{
    // Checks the shape only: "99:99:99" passes here and fails the range check in ParseHttpDate.
    return text.size() == 8 && text[2] == ':' && text[5] == ':' && Number(text.substr(0, 2), hour) &&
           Number(text.substr(3, 2), minute) && Number(text.substr(6, 2), second);
}

bool EqualsGmt(std::string_view word)
{
    return word == "GMT" || word == "UTC";
}

std::vector<std::string_view> Words(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        // A run of separators counts as one, so the double space in "Nov  6" gives no empty word.
        size_t start = text.find_first_not_of(separators, i);
        if (start == std::string_view::npos)
            break;
        size_t end = text.find_first_of(separators, start);
        words.push_back(text.substr(start, end - start));
        i = end == std::string_view::npos ? text.size() : end;
    }
    return words;
}

} // namespace

std::optional<SYSTEMTIME> ParseHttpDate(std::string_view text)
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    std::vector<std::string_view> w = Words(text, " ,");
    bool parsed = false;
    if (w.size() == 6 && EqualsGmt(w[5])) {
        // Sun, 06 Nov 1994 08:49:37 GMT
        parsed = Number(w[1], day) && (month = MonthNumber(w[2])) && Number(w[3], year) &&
                 Clock(w[4], hour, minute, second);
    } else if (w.size() == 4 && EqualsGmt(w[3])) {
        // Sunday, 06-Nov-94 08:49:37 GMT
        std::vector<std::string_view> d = Words(w[1], "-");
        parsed = d.size() == 3 && Number(d[0], day) && (month = MonthNumber(d[1])) && Number(d[2], year) &&
                 Clock(w[2], hour, minute, second);
        // Two-digit years turn at 70: 69 becomes 2069, 70 becomes 1970 and 94 becomes 1994.
        if (parsed && d[2].size() == 2)
            year += year < 70 ? 2000 : 1900;
    } else if (w.size() == 5) {
        // Sun Nov  6 08:49:37 1994
        parsed = (month = MonthNumber(w[1])) && Number(w[2], day) && Clock(w[3], hour, minute, second) &&
                 Number(w[4], year);
    }
    // Second 60 is let through for leap seconds and stored as 59 below, the highest a SYSTEMTIME
    // holds.
    if (!parsed || year < 1601 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    using namespace std::chrono;
    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    // Refuses days the month does not have, such as 31 Nov or day 0, before the weekday is
    // computed from the date.
    if (!date.ok())
        return std::nullopt;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    // c_encoding counts from Sunday as 0, just as wDayOfWeek does.
    st.wDayOfWeek = static_cast<WORD>(weekday(sys_days(date)).c_encoding());
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second == 60 ? 59 : second);
    return st;
}

} // namespace WinPort::Internet
