// A SANE world without hardware for the scanner tests: a private configuration folder whose
// dll.conf names only the "test" backend (two devices, a feeder of ten pages), SANE pointed at
// it before it starts, and scanimage run on the same folder as the reference.
#pragma once

#include "acquire/scanner/ScannerAcquisition.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "io/TIETWainParams.h"
#include "support/platform_services.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace saneworld {

// Writes a configuration of the test backend into dir; the lines of extra (such as
// "read-delay true\n") come last and win over the defaults.
inline void WriteConfig(const plindertest::TTempDir& dir, const std::string& extra = {})
{
    dir.Write("dll.conf", "test\n");
    // Room for A4 pages; the colour pattern unless a test asks for another picture.
    dir.Write("test.conf",
              "number_of_devices 2\nmode Gray\ndepth 8\nhand-scanner false\nthree-pass false\n"
              "three-pass-order RGB\nresolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\n"
              "resolution 50.0\ntest-picture \"Color pattern\"\ninvert-endianess false\nread-limit false\n"
              "read-limit-size 1\nread-delay false\nread-delay-duration 1000\nread-status-code \"Default\"\n"
              "fuzzy-parameters false\nppl-loss 0\nnon-blocking false\nselect-fd true\n"
              "enable-test-options false\ngeometry_min 0.0\ngeometry_max 300.0\ngeometry_quant 1.0\n"
              "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n" +
                  extra);
}

// The process's configuration, removed when the process ends.
inline plindertest::TTempDir& ConfigFolder()
{
    static plindertest::TTempDir dir("sane");
    static const bool written = (WriteConfig(dir), true);
    (void)written;
    return dir;
}

// Call before anything starts SANE in the process.
inline void Enter()
{
    setenv("SANE_CONFIG_DIR", ConfigFolder().path.c_str(), 1);
}

// The test device keeps its options from one opening to the next for the life of the process,
// so a test states every option that any test changes before its own (extra, last, wins).
// An option is taken only while it is active: three-pass in colour, the test options while they
// are on; each is put back while it is.
inline std::string DeviceOptions(const std::string& extra = {})
{
    return "mode=Color\nthree-pass=no\nmode=Gray\ndepth=8\nhand-scanner=no\ntest-picture=Color pattern\n"
           "read-return-value=Default\nread-delay=no\nenable-test-options=yes\n"
           "string=This is the contents of the string option. Fill some more words to see how the frontend behaves.\n"
           "enable-test-options=no\nresolution=50\nsource=Flatbed\ntl-x=0\ntl-y=0\nbr-x=80\nbr-y=100\n" +
           extra;
}

// The options as the kept settings of the source that tw opens.
inline void StateDeviceOptions(TIETWainParams& tw, const std::string& extra = {})
{
    const std::string all = DeviceOptions(extra);
    tw.SourceCustomData.Clear();
    tw.SourceCustomData.Write(all.data(), static_cast<int64_t>(all.size()));
}

// For a test that scans without stating the options (as a device's own client does): one page
// scanned with them stated puts the device back from where the last test left it.
inline void PutDeviceBack()
{
    TIETWainParams tw(nullptr, false, plindertest::MediaServices());
    StateDeviceOptions(tw);
    tw.FillSourceList();
    tw.SetSelectedSource(0);
    tw.ShowSourceUI = false;
    tw.MinimalNegotiation = true;
    TIOParamsVals record;
    TIETWainAcquireRequest request;
    request.Params = &tw;
    request.Page = [&](TIEBitmap*, const TIOParamsVals&, TIOParamsVals*& params) { params = &record; };
    ASSERT_TRUE(IERunScannerAcquisition(request));
}

// A picture in the file's own terms: 1, 8 or 16 bits a sample, one or three samples.
struct TPnm {
    int w = 0, h = 0, channels = 0, bits = 0;
    std::vector<uint16_t> samples;  // row by row; for 1 bit: 1 black, 0 white
    uint16_t At(int x, int y, int c) const { return samples[(size_t(y) * w + x) * channels + c]; }
};

inline TPnm ParsePnm(const QByteArray& data)
{
    TPnm img;
    if (data.size() < 3 || data[0] != 'P' || (data[1] != '4' && data[1] != '5' && data[1] != '6'))
        return img;
    const char kind = data[1];
    qsizetype pos = 2;
    int values[3] = {0, 0, 0};
    const int count = kind == '4' ? 2 : 3;
    for (int i = 0; i < count; ++i) {
        while (pos < data.size() && (isspace(static_cast<unsigned char>(data[pos])) || data[pos] == '#')) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        while (pos < data.size() && isdigit(static_cast<unsigned char>(data[pos])))
            values[i] = values[i] * 10 + (data[pos++] - '0');
    }
    ++pos;
    img.w = values[0];
    img.h = values[1];
    img.channels = kind == '6' ? 3 : 1;
    img.bits = kind == '4' ? 1 : (values[2] > 255 ? 16 : 8);
    if (kind != '4' && values[2] != 255 && values[2] != 65535)
        return TPnm{};
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData()) + pos;
    const size_t left = static_cast<size_t>(data.size() - pos);
    const size_t n = size_t(img.w) * img.h * img.channels;
    img.samples.resize(n);
    if (img.bits == 1) {
        const size_t stride = (size_t(img.w) + 7) / 8;
        if (left < stride * img.h)
            return TPnm{};
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                img.samples[size_t(y) * img.w + x] = (p[y * stride + x / 8] >> (7 - x % 8)) & 1;
    } else {
        const size_t bytes = img.bits / 8;
        if (left < n * bytes)
            return TPnm{};
        for (size_t i = 0; i < n; ++i)
            img.samples[i] = bytes == 2 ? uint16_t((p[i * 2] << 8) | p[i * 2 + 1]) : p[i];
    }
    return img;
}

// scanimage's page for the options, as it writes it.
inline TPnm Reference(const QStringList& options)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SANE_CONFIG_DIR", QString::fromStdString(ConfigFolder().path.string()));
    p.setProcessEnvironment(env);
    p.start("scanimage", QStringList{"-d", "test:0", "--format=pnm"} + options);
    if (!p.waitForFinished(plindertest::kWaitLimitMs) || p.exitCode() != 0) {
        ADD_FAILURE() << "scanimage " << options.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return ParsePnm(p.readAllStandardOutput());
}

// The pixel of any scanned format as 8-bit red, green and blue (16 bits: the high byte).
inline void PixelRGB(TIEBitmap& b, int x, int y, uint8_t rgb[3])
{
    const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
    switch (b.PixelFormat()) {
    case ie1bit: rgb[0] = rgb[1] = rgb[2] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0; break;
    case ie8gray: rgb[0] = rgb[1] = rgb[2] = row[x]; break;
    case ie8pal: {
        const TRGB c = b.Palette()[row[x]];
        rgb[0] = c.r;
        rgb[1] = c.g;
        rgb[2] = c.b;
        break;
    }
    case ie16gray: rgb[0] = rgb[1] = rgb[2] = row[x * 2 + 1]; break;
    case ie24BGR:
        rgb[0] = row[x * 3 + 2];
        rgb[1] = row[x * 3 + 1];
        rgb[2] = row[x * 3];
        break;
    case ieRGB48:
        rgb[0] = row[x * 6 + 1];
        rgb[1] = row[x * 6 + 3];
        rgb[2] = row[x * 6 + 5];
        break;
    default: rgb[0] = rgb[1] = rgb[2] = 0; break;
    }
}

// Counts the pixels that differ from the reference at 8 bits (1 bit: black and white).
inline int64_t Differences(TIEBitmap& b, const TPnm& ref)
{
    if (b.Width() != ref.w || b.Height() != ref.h)
        return -1;
    int64_t wrong = 0;
    for (int y = 0; y < ref.h; ++y)
        for (int x = 0; x < ref.w; ++x) {
            uint8_t rgb[3];
            PixelRGB(b, x, y, rgb);
            for (int c = 0; c < 3; ++c) {
                const uint16_t s = ref.At(x, y, ref.channels == 3 ? c : 0);
                const uint8_t want = ref.bits == 1 ? (s ? 0 : 255) : ref.bits == 16 ? uint8_t(s >> 8) : uint8_t(s);
                if (rgb[c] != want) {
                    ++wrong;
                    break;
                }
            }
        }
    return wrong;
}

}  // namespace saneworld
