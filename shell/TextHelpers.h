// Text, number and name-key helpers: placeholders, sizes, GPS degrees, shadow parameters and the
// keys the viewer's lists and caches go by. Free functions; none of them throws.
#pragma once

#include <QString>

#include <cstdint>

// Replaces every "%1%" by s1 (also by an empty s1), then "%2%".."%4%" by s2..s4 where those are
// non-empty; an empty one leaves its placeholder.
QString FormatPlaceholders(const QString& templ, const QString& s1, const QString& s2 = {},
                           const QString& s3 = {}, const QString& s4 = {});
QString FormatPlaceholdersW(const QString& templ, const QString& s1, const QString& s2 = {},
                            const QString& s3 = {}, const QString& s4 = {});
// The file name without folder and extension; a name whose only "." is its first character is
// returned whole.
QString ExtractFileBody(const QString& path);
QString IntToStrZeroPad(int64_t value, int minDigits);
QString RepeatString(const QString& s, int count);
// "1023 Bytes", "9.99 KB", "101 KB", "1.00 MB" ... ; "." decimals, "," thousands.
QString FormatFileSizeText(int64_t size, const QString& separator);
// Value rounded to digits decimals without trailing zeros ("2.5", "3").
QString FloatToStrTrimmed(double value, int precision, int digits);
QString CleanNulString(const QString& s);

struct TShadowParams {
    int32_t Shadow1 = 4;
    int32_t Shadow2 = 3;
    int32_t Shadow3 = 3;
    int32_t Shadow4 = 80;
};
QString ShadowParamsToText(const TShadowParams& p);
TShadowParams TextToShadowParams(const QString& text);

double GpsDmsToDegrees(const QString& ref, double degrees, double minutes, double seconds);
// D° MM' S.SS" REF. The seconds carry into the minutes (and the minutes into the degrees) when
// they round to 60.00.
QString FormatGpsDms(const QString& ref, double degrees, double minutes, double seconds);

// Name keys. The digest of the UTF-16 bytes of a name: weighted sum, separator, mixed sum.
QString WideNameToAnsiDigest(const QString& name);
QString WideNameToAnsiKey(const QString& name, bool equalsSign);
QString WideNameToAnsiKeyNoExt(const QString& name);
// Lists and caches of the viewer key files by the exact path: on Linux names are
// case-sensitive and any Unicode name is a valid 8-bit (UTF-8) name, so no case folding and no
// digest are needed to make a key.
QString PathToAnsiKey(const QString& path);
QString PathToAnsiKeyNoExt(const QString& path);
// True when text does not survive the ANSI (code page 1252) round trip.
bool HasNonAnsiChars(const QString& text);
QString SanitizeArchivePath(const QString& path);
