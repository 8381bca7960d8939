// Lower-casing for names that are plain ASCII by nature (extensions, device option words).
#pragma once

#include <cctype>
#include <string>

inline std::string AsciiLower(std::string s)
{
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}
