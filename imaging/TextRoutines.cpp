/*
 * Turns bytes and numbers into text and reads numbers back, keeping no state between calls. Number
 * reading trims, parses strictly and tries once more with the separator exchanged; number writing
 * formats through printf and tidies separator and exponent afterwards. The placeholder and
 * substring helpers build their answer before assigning it, so result may be the same string as an
 * input.
 */
#include "imaging/TextRoutines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Streams.h"

void IEWriteBase64Lines(TStream& stream, std::string& text, int32_t lineLength)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A lineLength of 76 gives 19 groups, or 57 input bytes a line; anything below 4 still gives
    // one group.
    const int32_t groupsPerLine = std::max(1, lineLength / 4);
    // The size is a multiple of three, so a full buffer ends on a group boundary and needs no
    // padding.
    uint8_t buffer[3 * 4096];
    int32_t groups = 0;
    for (;;) {
        // The buffer is filled whole before it is encoded, so only the stream's end can leave a
        // short group.
        int64_t n = 0;
        for (int64_t got = 1; n < int64_t(sizeof buffer) && got > 0; n += got)
            got = std::max<int64_t>(0, stream.Read(buffer + n, int64_t(sizeof buffer) - n));
        if (n <= 0)
            break;
        for (int64_t i = 0; i < n; i += 3) {
            const int64_t left = std::min<int64_t>(3, n - i);
            // Absent bytes count as zero bits: a lone 0x4D gives v = 0x4D0000, indexes 19 and 16,
            // and so "TQ==".
            const uint32_t v = uint32_t(buffer[i]) << 16 | (left > 1 ? uint32_t(buffer[i + 1]) << 8 : 0) |
                (left > 2 ? uint32_t(buffer[i + 2]) : 0);
            text += kAlphabet[(v >> 18) & 63];
            text += kAlphabet[(v >> 12) & 63];
            text += left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
            text += left > 2 ? kAlphabet[v & 63] : '=';
            if (++groups == groupsPerLine) {
                text += '\n';
                groups = 0;
            }
        }
    }
    if (groups > 0)
        text += '\n';
}

namespace {

// Succeeds when the parser consumes the whole trimmed text, so "12abc" fails, as do overflow and
// the infinities or NaN that from_chars itself would read. A leading plus is removed because
// from_chars rejects it.
std::optional<double> ReadFloat(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

double IEStrToFloatDef(const std::string& text, double def)
{
    if (auto v = ReadFloat(text))
        return *v;
    std::string swapped = text;
    // One comma is exchanged: "1,5" reads as 1.5, while "1,234.5" becomes "1.234.5" and yields
    // def.
    if (auto comma = swapped.find(','); comma != std::string::npos)
        swapped[comma] = '.';
    else if (auto dot = swapped.find('.'); dot != std::string::npos)
        swapped[dot] = ',';
    if (auto v = ReadFloat(swapped))
        return *v;
    return def;
}

std::string IEFloatToStrDot(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text = buffer;
    std::replace(text.begin(), text.end(), ',', '.');
    if (auto e = text.find('E'); e != std::string::npos) {
        const std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        std::string sign;
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
            if (exponent[0] == '-')
                sign = "-";
            exponent.erase(0, 1);
        }
        // The upper bound keeps one digit when the exponent is all zeros; "05" from 1E-05 becomes
        // "5".
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        text = mantissa + "E" + sign + exponent;
    }
    return text;
}

void IEFloatToStrDot(std::string& text, double value)
{
    text = IEFloatToStrDot(value);
}

namespace {

void ReplaceAll(std::string& text, std::string_view what, const std::string& with)
{
    // The search resumes behind the inserted text, so a value containing its own placeholder can't
    // loop for ever.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

void IEReplacePlaceholders(const std::string& templ, const std::string& first, const std::string& second,
                           const std::string& third, const std::string& fourth, std::string& result)
{
    std::string text = templ;
    ReplaceAll(text, "%1%", first);
    if (!second.empty())
        ReplaceAll(text, "%2%", second);
    if (!third.empty())
        ReplaceAll(text, "%3%", third);
    if (!fourth.empty())
        ReplaceAll(text, "%4%", fourth);
    result = std::move(text);
}

void IEIntToStr(int32_t value, std::string& text)
{
    text = std::to_string(value);
}

void IECopyString(const std::string& text, int32_t start, int32_t count, std::string& result)
{
    // For "abcdef", start 3 and count 2 give "cd"; a start of -5 reads from the first byte without
    // shortening count.
    const int64_t from = std::max<int64_t>(start, 1) - 1;
    if (count < 1 || from >= int64_t(text.size())) {
        result.clear();
        return;
    }
    result = text.substr(size_t(from), size_t(count));
}
