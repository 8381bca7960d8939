// Text helpers: numbers read and written with either decimal separator, placeholders, substrings and
// Base64 lines.
#pragma once

#include <cstdint>
#include <string>

class TStream;

// The number in the text, with "." or "," as its decimal separator (numbers are read in the C
// locale, so the other separator is tried when the first reading fails); def when neither reads.
double IEStrToFloatDef(const std::string& text, double def);
// General format with 15 significant digits, "." as separator, no trailing zeros; an exponent is
// written as "E" with its sign only when negative and no leading zeros (1E-5, 1E20).
void IEFloatToStrDot(std::string& text, double value);
std::string IEFloatToStrDot(double value);
// Every "%1%" of the template replaced by first (also when empty); then every "%2%", "%3%" and
// "%4%" by second, third and fourth, each only when that value is not empty.
void IEReplacePlaceholders(const std::string& templ, const std::string& first, const std::string& second,
                           const std::string& third, const std::string& fourth, std::string& result);
void IEIntToStr(int32_t value, std::string& text);
// count bytes from the 1-based start; a start below 1 counts as 1, a count past the end is cut,
// a start past the end or a count below 1 gives "".
void IECopyString(const std::string& text, int32_t start, int32_t count, std::string& result);

// Appends the bytes from the stream's position to its end to text in Base64 (standard alphabet,
// "=" fill), lineLength / 4 groups of four characters to a line, each line ended by "\n" (the
// last one too). An empty stream appends nothing.
void IEWriteBase64Lines(TStream& stream, std::string& text, int32_t lineLength);
