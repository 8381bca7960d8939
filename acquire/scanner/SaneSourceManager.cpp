/*
 * Answers TWAIN calls with the scanners that SANE lists on this machine. IESaneDSMEntry takes a
 * call without a destination to the manager, which lists, opens and closes sources, and hands the
 * others to the opened source whose id they carry. A source moves through numbered states: 4 open,
 * 5 enabled, 6 page ready, 7 page being transferred; most calls are refused outside their state.
 * Enabling starts a page; the transfer calls pass it on as strips, a bitmap in memory or a BMP
 * file, and ending the transfer drops it and may start the next from a feeder. Cancelling from
 * another thread only sets a flag, which the reads and transfers look at.
 */
#include "acquire/scanner/SaneSourceManager.h"
#include "platform/core/AsciiText.h"

#include "acquire/scanner/SaneDevice.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A device cannot make us allocate beyond these.
constexpr int64_t kMaxSide = int64_t(1) << 20;
// 2 GiB. ReadFrameRows tests it before allocating for an announced length, and again before each
// growth when the length is unknown.
constexpr size_t kMaxPageBytes = size_t(1) << 31;
// Scan area options are taken as millimetres and answered in inches, the one unit offered: 254 mm
// goes out as 10.
constexpr double kMmPerInch = 25.4;
// The most a strip of a buffered transfer holds, in whole rows of at least one.
constexpr size_t kStripBytes = size_t(64) << 10;

// Meant for failures only: a good status has no case and would come out as TWCC_BUMMER, as do
// SANE_STATUS_IO_ERROR and other statuses not listed.
uint16_t ConditionOf(int32_t status)
{
    switch (status) {
    case SANE_STATUS_JAMMED: return TWCC_PAPERJAM;
    case SANE_STATUS_NO_DOCS: return TWCC_NOMEDIA;
    case SANE_STATUS_COVER_OPEN: return TWCC_CHECKDEVICEONLINE;
    case SANE_STATUS_DEVICE_BUSY: return TWCC_MAXCONNECTIONS;
    case SANE_STATUS_ACCESS_DENIED: return TWCC_DENIED;
    case SANE_STATUS_NO_MEM: return TWCC_LOWMEMORY;
    case SANE_STATUS_INVAL: return TWCC_BADVALUE;
    case SANE_STATUS_UNSUPPORTED: return TWCC_BADPROTOCOL;
    default: return TWCC_BUMMER;
    }
}

// Source names are free text that differs from backend to backend, so parts of words are looked
// for whatever their case. "ADF Duplex" counts as a feeder here and as duplex in IsDuplex.
bool IsFeeder(const std::string& source)
{
    const std::string s = AsciiLower(source);
    return s.find("adf") != std::string::npos || s.find("feeder") != std::string::npos ||
           s.find("document") != std::string::npos;
}

// Tells nothing about the feeder: callers that need both ask IsFeeder as well.
bool IsDuplex(const std::string& source)
{
    return AsciiLower(source).find("duplex") != std::string::npos;
}

// Cuts the text to 33 bytes and leaves the rest of the field zero, so the field always ends in a
// zero: a name of 40 bytes loses its last 7.
void CopyName(char (&field)[34], const std::string& text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), sizeof field - 1));
}

// The application fills this field and may leave no ending zero in it; the length is therefore
// bounded by the 34 bytes of the field.
std::string NameOf(const char (&field)[34])
{
    return std::string(field, strnlen(field, sizeof field));
}

// The page being scanned, in the order the application takes it: rows of chunky pixels.
struct TPage {
    // Set once the device has started and its layout has passed the checks of StartPage. From then
    // until done, EndPage has to stop the device.
    bool started = false;
    TSaneFrame frame;              // of the first frame
    // The colours come as three frames, one colour each; ReadWholePage joins them.
    bool threePass = false;
    int32_t width = 0;
    int32_t lines = -1;            // -1 while unknown
    // Bits a sample of the rows handed out. It differs from frame.Depth when expandBits is set: 8
    // here, 1 there.
    int32_t depth = 8;
    int32_t channels = 1;
    int32_t bytesPerLine = 0;      // of the rows handed out
    int32_t rowsOut = 0;           // rows handed out so far
    bool done = false;             // every row is in (or out)
    bool whole = false;            // the rows are in pixels rather than coming from the device
    bool expandBits = false;       // colour of 1 bit a sample, handed out as 8 bits a sample
    double xres = 0, yres = 0;     // read before the scan: a device refuses options while it scans
    bool dataSeen = false;         // the device has given data of this page
    std::vector<uint8_t> pixels;   // whole pages only
    // Three channels of 8 bits give 24, one channel of 1 bit gives 1.
    int32_t BitsPerPixel() const { return depth * channels; }
    int16_t PixelType() const { return channels == 3 ? TWPT_RGB : (depth == 1 ? TWPT_BW : TWPT_GRAY); }
};

// One opened device with the state of its session. Everything here belongs to the thread that
// makes the calls, except CancelRequested, which another thread may set.
struct TSource {
    uint32_t Id = 0;
    TW_IDENTITY Identity{};
    TSaneDevice Device;
    // Starts at 4 because the object is made in the act of opening the source. Settings can be
    // changed in state 4 only, and CloseSource refuses any state above it.
    int32_t State = 4;
    // Why a call failed, kept until the application asks with DAT_STATUS, which also resets it.
    uint16_t Condition = TWCC_SUCCESS;
    // Where Notify posts; not owned. Without one, messages are dropped.
    TIETWMessageQueue* Parent = nullptr;
    uint16_t XferMech = TWSX_NATIVE;
    // The application accepts a page whose length is not known beforehand. Otherwise ImageInfo
    // reads such a page into memory to count its rows.
    bool UndefinedSize = false;
    // Lets EndXfer start the next page of a feeder by itself; without it every page ends the
    // session as on a flatbed.
    bool AutoFeed = true;
    bool Indicators = true;
    // The devices give line art as 1 for black; the chocolate sense (0 black) is made here.
    uint16_t Flavor = TWPF_CHOCOLATE;
    // The file that FileXfer writes; the format is set to BMP on opening and no other is accepted
    // later.
    TW_SETUPFILEXFER FileSetup{};
    TPage Page;
    uint16_t Pending = 0;  // count handed to the application: 0 none, 0xFFFF more to come
    // A cancel from another thread only asks: the session's own thread stops the device after
    // the read under way. A backend cancelled from one thread while another reads may stop its
    // reader twice, and the second waits for ever on the reader it already buried.
    std::atomic<bool> CancelRequested{false};

    // Takes no part in the device calls. The flag is used up by the transfer calls and
    // ReadWholePage, which report the cancel once and clear it.
    void RequestCancel() { CancelRequested = true; }

    // The id travels with the message so that DAT_EVENT can tell which of several open sources it
    // came from.
    void Notify(uint16_t message)
    {
        if (Parent != nullptr)
            Parent->Post(TIETWMsg{IETW_WM_SOURCE, Id, message});
    }
};

// The state shared by all calls without a destination, and the owner of the opened sources.
struct TManager {
    // True between MSG_OPENDSM and MSG_CLOSEDSM; listing, opening and closing sources is refused
    // outside them.
    bool open = false;
    TIETWMessageQueue* parent = nullptr;
    uint16_t condition = TWCC_SUCCESS;
    // The list taken at MSG_GETFIRST, which MSG_GETNEXT walks, so that a device plugged in
    // meanwhile does not shift the positions.
    std::vector<TSaneDeviceInfo> devices;
    size_t next = 0;
    // Counts up with each opened source, so an id kept from a closed source does not lead to a
    // newer one.
    uint32_t nextId = 1;
    std::mutex sourcesMutex;  // the map, against a cancel from another thread
    std::map<uint32_t, std::unique_ptr<TSource>> sources;
};

// Built on the first call and then the same object for the whole process; C++ makes that first
// construction happen once even with several threads.
TManager& Manager()
{
    static TManager manager;
    return manager;
}

// The product name of the device at index: its SANE name when that fits the field, else its
// vendor and model with the index, so that every name is unique and stays the same.
std::string ProductNameOf(const std::vector<TSaneDeviceInfo>& list, size_t index)
{
    // OpenSource compares the application's choice with this same text, so listing and opening
    // have to form names in the same way.
    const TSaneDeviceInfo& d = list[index];
    if (d.Name.size() <= 33)
        return d.Name;
    // The tail is made first and the rest is cut to leave it room: for index 11 it is " #12", 4
    // characters, so vendor and model keep at most 29 of the 33.
    const std::string tail = " #" + std::to_string(index + 1);
    std::string base = d.Vendor + " " + d.Model;
    base.resize(std::min(base.size(), 33 - tail.size()));
    return base + tail;
}

// The id set here is just the place in the list, counted from 1. OpenSource replaces it with the
// session's id, by which later calls find the source.
void FillIdentity(TW_IDENTITY& id, const std::vector<TSaneDeviceInfo>& list, size_t index)
{
    id = TW_IDENTITY{};
    id.Id = static_cast<uint32_t>(index + 1);
    id.Version.MajorNum = 1;
    id.Version.Language = 0;
    id.Version.Country = 1;
    CopyName(id.Version.Info, list[index].Type);
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 9;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyName(id.Manufacturer, list[index].Vendor);
    CopyName(id.ProductFamily, list[index].Model);
    CopyName(id.ProductName, ProductNameOf(list, index));
}

// ---------------------------------------------------------------------------------------------
// Pages

double Resolution(const TSaneDevice& dev, bool vertical)
{
    // The option of the axis itself is tried first, then the one shared by both axes. A device
    // with neither gives 0, which then stands in the image information and the bitmap header.
    double value = 0;
    if (dev.GetNumber(vertical ? SANE_NAME_SCAN_Y_RESOLUTION : SANE_NAME_SCAN_X_RESOLUTION, value) ||
        dev.GetNumber(SANE_NAME_SCAN_RESOLUTION, value))
        return value;
    return 0;
}

// Starts the next page; a SANE status.
int32_t StartPage(TSource& s)
{
    TPage& p = s.Page;
    // Cleared before anything can fail: after a failed start the page counts as not started, and
    // EndPage leaves the device alone.
    p = TPage{};
    const double xres = Resolution(s.Device, false), yres = Resolution(s.Device, true);
    const int32_t status = s.Device.Start();
    if (status != SANE_STATUS_GOOD)
        return status;
    TSaneFrame f;
    // From here on the device is scanning, so each refusal below has to cancel it before
    // returning.
    if (s.Device.Parameters(f) != SANE_STATUS_GOOD) {
        s.Device.Cancel();
        return SANE_STATUS_IO_ERROR;
    }
    // The device is a peer like any other: its layout must hold together before we trust it.
    const int32_t channels = f.Format == SANE_FRAME_RGB ? 3 : 1;
    // These frames carry one colour each, so channels above is 1 for them although the finished
    // page has 3.
    const bool threePass = f.Format == SANE_FRAME_RED || f.Format == SANE_FRAME_GREEN || f.Format == SANE_FRAME_BLUE;
    const bool known = f.Format == SANE_FRAME_GRAY || f.Format == SANE_FRAME_RGB || threePass;
    // The fewest bytes a row can take, rounded up: 1001 pixels of 1 bit need (1001 + 7) / 8 = 126.
    // Worked out in 64 bits because the device's numbers are not yet checked.
    const int64_t minLine = (int64_t(f.PixelsPerLine) * f.Depth * channels + 7) / 8;
    // A row may be padded, but within reason: 1000 gray pixels of 8 bits need 1000 bytes, and up
    // to 16 * 1000 + 4096 = 20096 are taken. Lines may be -1 for unknown but not 0. Three passes
    // of 1 bit are refused because joining them works on whole bytes a sample.
    if (!known || (f.Depth != 1 && f.Depth != 8 && f.Depth != 16) || (threePass && f.Depth == 1) ||
        f.PixelsPerLine <= 0 || f.PixelsPerLine > kMaxSide || f.Lines > kMaxSide || f.Lines < -1 || f.Lines == 0 ||
        f.BytesPerLine < minLine || f.BytesPerLine > 16 * minLine + 4096) {
        s.Device.Cancel();
        return SANE_STATUS_IO_ERROR;
    }
    p.started = true;
    p.xres = xres;
    p.yres = yres;
    p.frame = f;
    p.threePass = threePass;
    p.width = f.PixelsPerLine;
    p.lines = f.Lines;
    p.depth = f.Depth;
    p.channels = threePass ? 3 : channels;
    // Joined three-pass rows are built here without padding: 1000 pixels of 16 bits take 1000 * 3
    // * 2 = 6000 bytes. Other rows keep the device's length, padding included.
    p.bytesPerLine = threePass ? static_cast<int32_t>(int64_t(p.width) * 3 * (p.depth / 8)) : f.BytesPerLine;
    // The protocol has no three-bit pixels: such colour comes as 8 bits a sample.
    if (f.Format == SANE_FRAME_RGB && f.Depth == 1) {
        // Only the outgoing values change; p.frame keeps the device's own depth and row length,
        // which reading still needs. A row of 1000 pixels goes out as 3000 bytes.
        p.expandBits = true;
        p.depth = 8;
        p.bytesPerLine = p.width * 3;
    }
    return SANE_STATUS_GOOD;
}

// Drops the page in whatever condition it is. The device is cancelled only if the page was started
// and not read to its end; a second call finds an empty page and does nothing to the device.
void EndPage(TSource& s)
{
    if (s.Page.started && !s.Page.done) {
        // A page dropped before it came: a backend's reader stopped while it starts or ends can
        // hang, so it may first finish writing what it holds (it closes its end then).
        if (!s.Page.dataSeen)
            s.Device.WaitUntilWritten(500);
        s.Device.Cancel();
    }
    s.Page = TPage{};
}

// Data came: the page may be stopped without waiting for the reader to finish its start.
void SawData(TSource& s, size_t bytes)
{
    if (bytes > 0)
        s.Page.dataSeen = true;
}

// One read of the device, none once a cancel was asked for (EndPage then stops the device).
int32_t ReadDevice(TSource& s, uint8_t* into, size_t max, size_t& n)
{
    // Zeroed before the cancel test, because callers add the count before they look at the status.
    n = 0;
    if (s.CancelRequested)
        return SANE_STATUS_CANCELLED;
    const int32_t status = s.Device.Read(into, max, n);
    // Noted whatever the status says, since bytes may come together with the end of the frame.
    SawData(s, n);
    return status;
}

// Reads until want bytes are in or the frame ends; the status of the last read (EOF at the end).
int32_t ReadFully(TSource& s, uint8_t* into, size_t want, size_t& got)
{
    // got is right on failure and at the end of the frame too; callers use it to keep the rows
    // that did arrive.
    got = 0;
    while (got < want) {
        size_t n = 0;
        const int32_t status = ReadDevice(s, into + got, want - got, n);
        // A read may bring less than asked, so the next one continues behind it: of 3000 bytes,
        // 2048 may come first and 952 after.
        got += n;
        if (status != SANE_STATUS_GOOD)
            return status;
    }
    return SANE_STATUS_GOOD;
}

// After the announced rows: the frame's end.
int32_t DrainFrame(TSource& s)
{
    uint8_t scratch[4096];
    // At most 65536 reads of 4096 bytes, 256 MiB in all, so a device that never ends its frame
    // cannot hold the caller here for ever.
    for (int guard = 0; guard < 1 << 16; ++guard) {
        size_t n = 0;
        const int32_t status = ReadDevice(s, scratch, sizeof scratch, n);
        // The end of the frame is what is waited for, so it is reported as good; other statuses, a
        // cancel among them, go on to the caller.
        if (status != SANE_STATUS_GOOD)
            return status == SANE_STATUS_EOF ? SANE_STATUS_GOOD : status;
    }
    return SANE_STATUS_IO_ERROR;
}

// Reads one frame's rows (of bpl bytes, whole rows only) into out; lines -1 reads to the end.
int32_t ReadFrameRows(TSource& s, const TSaneFrame& f, std::vector<uint8_t>& out, int32_t& rows)
{
    const auto bpl = static_cast<size_t>(f.BytesPerLine);
    rows = 0;
    if (f.Lines > 0) {
        const size_t total = bpl * static_cast<size_t>(f.Lines);
        // Tested before the resize: the row length and the line count each passed StartPage's
        // limits, but their product may still be far too large.
        if (total > kMaxPageBytes)
            return SANE_STATUS_NO_MEM;
        out.resize(total);
        size_t got = 0;
        const int32_t status = ReadFully(s, out.data(), total, got);
        // Rounds down, so a row cut short is dropped: 10000 bytes of 3000-byte rows give 3 rows,
        // and the 1000 left over go.
        rows = static_cast<int32_t>(got / bpl);
        out.resize(size_t(rows) * bpl);
        if (status != SANE_STATUS_GOOD && status != SANE_STATUS_EOF)
            return status;
        // A frame that ends before its announced length is accepted with the rows that came. When
        // all of them came, the end still has to be read.
        return status == SANE_STATUS_EOF ? SANE_STATUS_GOOD : DrainFrame(s);
    }
    out.clear();
    // Room for 64 rows, or 64 KiB when rows are short, to keep the number of reads down.
    std::vector<uint8_t> chunk(std::max<size_t>(bpl * 64, 65536));
    for (;;) {
        size_t n = 0;
        const int32_t status = ReadDevice(s, chunk.data(), chunk.size(), n);
        // Tested before the bytes are added, so out never grows past the limit.
        if (out.size() + n > kMaxPageBytes)
            return SANE_STATUS_NO_MEM;
        // Added before the status is looked at, or bytes that come together with the end would be
        // lost.
        out.insert(out.end(), chunk.data(), chunk.data() + n);
        if (status == SANE_STATUS_EOF)
            break;
        if (status != SANE_STATUS_GOOD)
            return status;
    }
    rows = static_cast<int32_t>(out.size() / bpl);
    out.resize(size_t(rows) * bpl);
    return SANE_STATUS_GOOD;
}

// Reads the rest of the page into memory, as chunky rows; three-pass frames are joined here.
int32_t ReadWholePage(TSource& s)
{
    TPage& p = s.Page;
    // ImageInfo may already have read this page to learn its size; the transfer that follows then
    // finds it here and leaves the device alone.
    if (p.whole)
        return SANE_STATUS_GOOD;
    if (!p.threePass) {
        int32_t rows = 0;
        TSaneFrame f = p.frame;
        if (f.Lines > 0)
            f.Lines -= p.rowsOut;
        const int32_t status = ReadFrameRows(s, f, p.pixels, rows);
        if (status != SANE_STATUS_GOOD)
            return status;
        if (p.expandBits) {
            // Unlike gray line art, a set bit is a sample at full intensity.
            std::vector<uint8_t> raw = std::move(p.pixels);
            // The output has its own row length, so the packed rows are moved aside and a new
            // buffer is filled.
            p.pixels.assign(size_t(rows) * p.bytesPerLine, 0);
            for (int32_t r = 0; r < rows; ++r) {
                const uint8_t* in = raw.data() + size_t(r) * f.BytesPerLine;
                uint8_t* out = p.pixels.data() + size_t(r) * p.bytesPerLine;
                for (size_t i = 0; i < size_t(p.width) * 3; ++i)
                    out[i] = (in[i >> 3] & (0x80 >> (i & 7))) ? 255 : 0;
            }
        }
        // The rows that really came replace the announced count; everything later, the bitmap's
        // height included, goes by this.
        p.lines = p.rowsOut + rows;
        p.whole = true;
        // The frame was read to its end, so EndPage has nothing left to stop.
        p.done = true;
        // A cancel that came during the last read counts although the rows look complete; exchange
        // clears the request, so it is reported once.
        return s.CancelRequested.exchange(false) ? SANE_STATUS_CANCELLED : SANE_STATUS_GOOD;
    }
    // 1 or 2 bytes. StartPage refuses three-pass frames of 1 bit, so this is not 0.
    const size_t sample = static_cast<size_t>(p.depth / 8);
    std::vector<uint8_t> planes[3];
    TSaneFrame f = p.frame;
    int32_t lines = -1;
    for (int frame = 0; frame < 3; ++frame) {
        // StartPage has already started and checked the first frame; only the second and third are
        // started here.
        if (frame > 0) {
            const int32_t status = s.Device.Start();
            if (status != SANE_STATUS_GOOD)
                return status;
            // Samples are joined by their position, so each pass must have the width and depth of
            // the first. The line counts may differ.
            if (s.Device.Parameters(f) != SANE_STATUS_GOOD || f.PixelsPerLine != p.width || f.Depth != p.depth ||
                f.BytesPerLine < p.width * int32_t(sample))
                return SANE_STATUS_IO_ERROR;
        }
        // The colour comes from the frame's format and not from its turn, so the passes may arrive
        // in any order.
        const int plane = f.Format == SANE_FRAME_RED ? 0 : f.Format == SANE_FRAME_GREEN ? 1 : f.Format == SANE_FRAME_BLUE ? 2 : -1;
        // Refuses a frame that is no single colour, and a colour whose rows are already in, which
        // would leave another one missing.
        if (plane < 0 || !planes[plane].empty())
            return SANE_STATUS_IO_ERROR;
        int32_t rows = 0;
        std::vector<uint8_t> data;
        const int32_t status = ReadFrameRows(s, f, data, rows);
        if (status != SANE_STATUS_GOOD)
            return status;
        // Each plane packed to width samples a row.
        planes[plane].resize(size_t(rows) * p.width * sample);
        // Drops the padding at the end of the device's rows, which may differ from pass to pass;
        // afterwards one formula finds a sample in all three planes.
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(planes[plane].data() + size_t(r) * p.width * sample, data.data() + size_t(r) * f.BytesPerLine,
                        size_t(p.width) * sample);
        // The shortest pass decides the length: 1100, 1098 and 1100 rows give a page of 1098, so
        // that every pixel has all its colours.
        lines = lines < 0 ? rows : std::min(lines, rows);
        // The device says that no more frames follow, yet a colour is still missing.
        if (f.LastFrame && frame < 2)
            return SANE_STATUS_IO_ERROR;
    }
    p.lines = lines;
    p.pixels.resize(size_t(lines) * p.bytesPerLine);
    // Takes the sample at the same place from each plane: with 8 bits, pixel x gets red at byte
    // 3x, green at 3x + 1 and blue at 3x + 2.
    for (int32_t r = 0; r < lines; ++r) {
        uint8_t* out = p.pixels.data() + size_t(r) * p.bytesPerLine;
        for (int32_t x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                std::memcpy(out + (size_t(x) * 3 + c) * sample, planes[c].data() + (size_t(r) * p.width + x) * sample,
                            sample);
    }
    p.whole = true;
    p.done = true;
    // A device cut off in a read may end the frame as if it were whole.
    return s.CancelRequested.exchange(false) ? SANE_STATUS_CANCELLED : SANE_STATUS_GOOD;
}

// Line art leaves the source in the sense the application chose.
bool InvertLineArt(const TSource& s)
{
    // The device's 1 for black already is the vanilla sense, so bits are flipped for chocolate
    // alone. Colour of 1 bit does not come under this, as its page has 3 channels and a depth of
    // 8.
    return s.Page.depth == 1 && s.Page.channels == 1 && s.Flavor == TWPF_CHOCOLATE;
}

// The page as a packed device-independent bitmap, bottom-up rows; 16-bit samples keep their
// high byte; line art in the chosen sense, its colour table saying which.
std::vector<uint8_t> PageAsDib(const TSource& s)
{
    const TPage& p = s.Page;
    // 16-bit gray becomes 8 bits a pixel and 16-bit colour 24, so the bitmap has 1, 8 or 24.
    const int32_t outBits = p.depth == 1 ? 1 : (p.channels == 3 ? 24 : 8);
    // A bitmap's rows are padded to a multiple of 4 bytes: 1001 pixels of 24 bits take 3003, so
    // the stride is 3004.
    const size_t stride = ((size_t(p.width) * outBits + 31) / 32) * 4;
    const size_t colours = outBits == 1 ? 2 : (outBits == 8 ? 256 : 0);
    // The pixels start behind the 40-byte header and the colour table: at 48 for line art, 1064
    // for gray and 40 for colour.
    const size_t header = 40 + colours * 4;
    std::vector<uint8_t> dib(header + stride * size_t(p.lines), 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(dib.data() + at, &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(dib.data() + at, &v, 2); };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(p.width));
    // A positive height is what tells a reader that the bottom row comes first.
    put32(8, static_cast<uint32_t>(p.lines));
    put16(12, 1);
    put16(14, static_cast<uint16_t>(outBits));
    put32(20, static_cast<uint32_t>(stride * size_t(p.lines)));
    // Dots an inch become dots a metre: 300 / 0.0254 rounds to 11811.
    put32(24, static_cast<uint32_t>(std::lround(p.xres / 0.0254)));
    put32(28, static_cast<uint32_t>(std::lround(p.yres / 0.0254)));
    // FileXfer reads this count back to work out where the pixels start in the file.
    put32(32, static_cast<uint32_t>(colours));
    const bool invert = InvertLineArt(s);
    for (size_t i = 0; i < colours; ++i) {
        // For line art the table follows the bits. In the chocolate sense entry 0 is black and
        // entry 1 white; in the vanilla sense it is the other way round. The picture looks the
        // same in both.
        const auto level = static_cast<uint8_t>(colours == 2 ? ((i == 0) != invert ? 255 : 0) : i);
        dib[40 + i * 4] = dib[41 + i * 4] = dib[42 + i * 4] = level;
    }
    const size_t sample = p.depth == 16 ? 2 : 1;
    for (int32_t r = 0; r < p.lines; ++r) {
        const uint8_t* in = p.pixels.data() + size_t(r) * p.bytesPerLine;
        // Row 0 of the page goes to the last place in the bitmap and the last row to the first.
        uint8_t* out = dib.data() + header + size_t(p.lines - 1 - r) * stride;
        if (outBits == 1) {
            // Only the bytes that hold pixels are copied; the device's row may be longer than the
            // bitmap's stride.
            const size_t bytes = (size_t(p.width) + 7) / 8;
            for (size_t i = 0; i < bytes; ++i)
                out[i] = invert ? static_cast<uint8_t>(~in[i]) : in[i];
            continue;
        }
        for (int32_t x = 0; x < p.width; ++x) {
            auto at = [&](int c) {
                const uint8_t* v = in + (size_t(x) * p.channels + c) * sample;
                // The low byte is stored first, so the bytes 0x34 0x12 are the sample 0x1234, of
                // which 0x12 is kept.
                return sample == 2 ? uint8_t((v[0] | (v[1] << 8)) >> 8) : v[0];
            };
            if (outBits == 8) {
                out[x] = at(0);
            } else {
                // Bitmaps hold blue first, while the page holds red first.
                out[x * 3] = at(2);
                out[x * 3 + 1] = at(1);
                out[x * 3 + 2] = at(0);
            }
        }
    }
    return dib;
}

// ---------------------------------------------------------------------------------------------
// Capabilities

struct TPixelTypes {
    std::vector<std::string> modes;  // a mode for each type below
    std::vector<double> types;
};

// Gives the device's modes as pixel types, in the device's order. Modes with other names are
// passed over; the two lists of the result stay the same length, so an index found in one fits the
// other.
TPixelTypes PixelTypesOf(const TSaneDevice& dev)
{
    TPixelTypes t;
    std::vector<std::string> modes;
    dev.StringChoices(SANE_NAME_SCAN_MODE, modes);
    for (const std::string& m : modes) {
        const std::string l = AsciiLower(m);
        double type = -1;
        if (l == "lineart" || l == "binary" || l == "halftone")
            type = TWPT_BW;
        else if (l == "gray" || l == "grayscale")
            type = TWPT_GRAY;
        else if (l == "color")
            type = TWPT_RGB;
        // The first mode of a type stands for it: with Lineart, Halftone, Gray and Color, black
        // and white means Lineart, and Halftone is not offered.
        if (type >= 0 && std::find(t.types.begin(), t.types.end(), type) == t.types.end()) {
            t.types.push_back(type);
            t.modes.push_back(m);
        }
    }
    return t;
}

// Decides whether bit depths count one sample or three. A device whose mode cannot be read counts
// as not colour.
bool ColourMode(const TSaneDevice& dev)
{
    std::string mode;
    return dev.GetString(SANE_NAME_SCAN_MODE, mode) && AsciiLower(mode) == "color";
}

// A number option as a capability of items of type itemType, each value times scale: its list
// (or its range, when ranges are taken) with its current value, else that value alone.
TW_HANDLE NumberCapability(const TSaneDevice& dev, const char* name, uint16_t itemType, double scale, bool ranges,
                           uint16_t& conType)
{
    double current = 0;
    // No value to read means no capability; the caller then sets the condition.
    if (!dev.GetNumber(name, current))
        return nullptr;
    std::vector<double> values;
    double lo = 0, hi = 0, step = 0;
    if (dev.NumberChoices(name, values) && !values.empty()) {
        uint32_t index = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            // Compared before scaling, as current is still in the device's own numbers. A value
            // missing from the list leaves the index at 0.
            if (values[i] == current)
                index = static_cast<uint32_t>(i);
            // For the bit depth of a colour mode the scale is 3, so a list of 8 and 16 is offered
            // as 24 and 48.
            values[i] *= scale;
        }
        conType = TWON_ENUMERATION;
        return IETW_MakeEnumeration(itemType, values.data(), static_cast<uint32_t>(values.size()), index);
    }
    if (ranges && dev.NumberRange(name, lo, hi, step)) {
        conType = TWON_RANGE;
        return IETW_MakeRange(itemType, lo * scale, hi * scale, step * scale, current * scale);
    }
    conType = TWON_ONEVALUE;
    return IETW_MakeOneValue(itemType, current * scale);
}

// Callers take an empty list to mean that the device has no sources to choose from.
std::vector<std::string> Sources(const TSaneDevice& dev)
{
    std::vector<std::string> list;
    dev.StringChoices(SANE_NAME_SCAN_SOURCE, list);
    return list;
}

// Takes the first fitting source in the device's order; duplex matters only for a feeder. From
// Flatbed, ADF and ADF Duplex, a feeder without duplex gives ADF and no feeder gives Flatbed.
// False when nothing fits or the device refuses the one found.
bool PickSource(TSaneDevice& dev, bool feeder, bool duplex)
{
    for (const std::string& name : Sources(dev))
        if (IsFeeder(name) == feeder && (!feeder || IsDuplex(name) == duplex))
            return dev.SetString(SANE_NAME_SCAN_SOURCE, name);
    return false;
}

// MSG_GET of a capability; nullptr (with the condition set) when the source has none.
TW_HANDLE GetCapability(TSource& s, uint16_t cap, uint16_t& conType)
{
    TSaneDevice& dev = s.Device;
    // The cases that build another kind of container overwrite this; the application needs the
    // right kind to read the handle.
    conType = TWON_ONEVALUE;
    switch (cap) {
    case ICAP_XFERMECH: {
        // The mechanisms are 0, 1 and 2 in this order, which lets s.XferMech serve as the index of
        // the current one.
        const double all[] = {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY};
        conType = TWON_ENUMERATION;
        return IETW_MakeEnumeration(TWTY_UINT16, all, 3, s.XferMech);
    }
    case ICAP_UNITS:
    case ICAP_COMPRESSION: {
        // Value 0, inches and no compression, is the single choice; SetCapability takes nothing
        // else.
        const double only[] = {0};
        conType = TWON_ENUMERATION;
        return IETW_MakeEnumeration(TWTY_UINT16, only, 1, 0);
    }
    case ICAP_PLANARCHUNKY: return IETW_MakeOneValue(TWTY_UINT16, TWPC_CHUNKY);
    case ICAP_PIXELFLAVOR: return IETW_MakeOneValue(TWTY_UINT16, s.Flavor);
    case ICAP_UNDEFINEDIMAGESIZE: return IETW_MakeOneValue(TWTY_BOOL, s.UndefinedSize ? 1 : 0);
    case ICAP_PIXELTYPE: {
        const TPixelTypes t = PixelTypesOf(dev);
        std::string mode;
        if (t.types.empty() || !dev.GetString(SANE_NAME_SCAN_MODE, mode))
            break;
        uint32_t current = 0;
        for (size_t i = 0; i < t.modes.size(); ++i)
            if (t.modes[i] == mode)
                current = static_cast<uint32_t>(i);
        conType = TWON_ENUMERATION;
        return IETW_MakeEnumeration(TWTY_UINT16, t.types.data(), static_cast<uint32_t>(t.types.size()), current);
    }
    case ICAP_BITDEPTH: {
        // Bits of a pixel: of all three samples in colour.
        if (TW_HANDLE h = NumberCapability(dev, SANE_NAME_BIT_DEPTH, TWTY_UINT16, ColourMode(dev) ? 3 : 1, false, conType))
            return h;
        break;
    }
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        const char* axis = cap == ICAP_XRESOLUTION ? SANE_NAME_SCAN_X_RESOLUTION : SANE_NAME_SCAN_Y_RESOLUTION;
        // The axis option counts only while it is active; many devices have one resolution for
        // both axes. SetCapability chooses in the same way, so reading and setting reach the same
        // option.
        const char* name = dev.IsActive(axis) ? axis : SANE_NAME_SCAN_RESOLUTION;
        if (TW_HANDLE h = NumberCapability(dev, name, TWTY_FIX32, 1.0, true, conType))
            return h;
        break;
    }
    case ICAP_PHYSICALWIDTH:
    case ICAP_PHYSICALHEIGHT: {
        // The size of the bed is the largest value the bottom-right corner can take: 215.9 mm is
        // given as 8.5 inches.
        double lo = 0, hi = 0, step = 0;
        if (dev.NumberRange(cap == ICAP_PHYSICALWIDTH ? SANE_NAME_SCAN_BR_X : SANE_NAME_SCAN_BR_Y, lo, hi, step))
            return IETW_MakeOneValue(TWTY_FIX32, hi / kMmPerInch);
        break;
    }
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
    case ICAP_THRESHOLD:
    case ICAP_HIGHLIGHT:
    case ICAP_SHADOW:
    case ICAP_GAMMA: {
        const char* name = cap == ICAP_BRIGHTNESS  ? SANE_NAME_BRIGHTNESS
                           : cap == ICAP_CONTRAST  ? SANE_NAME_CONTRAST
                           : cap == ICAP_THRESHOLD ? SANE_NAME_THRESHOLD
                           : cap == ICAP_HIGHLIGHT ? SANE_NAME_HIGHLIGHT
                           : cap == ICAP_SHADOW    ? SANE_NAME_SHADOW
                                                   : SANE_NAME_ANALOG_GAMMA;
        double value = 0;
        // These three give their current value alone, while the others also offer the device's
        // list or range.
        if (cap == ICAP_HIGHLIGHT || cap == ICAP_SHADOW || cap == ICAP_GAMMA) {
            if (dev.GetNumber(name, value))
                return IETW_MakeOneValue(TWTY_FIX32, value);
            break;
        }
        if (TW_HANDLE h = NumberCapability(dev, name, TWTY_FIX32, 1.0, true, conType))
            return h;
        break;
    }
    case CAP_FEEDERENABLED: {
        std::string source;
        if (!dev.GetString(SANE_NAME_SCAN_SOURCE, source))
            break;
        return IETW_MakeOneValue(TWTY_BOOL, IsFeeder(source) ? 1 : 0);
    }
    case CAP_AUTOFEED: {
        // Offered only when at least one source is a feeder, since without one there is nothing to
        // feed.
        const std::vector<std::string> sources = Sources(dev);
        if (std::none_of(sources.begin(), sources.end(), IsFeeder))
            break;
        return IETW_MakeOneValue(TWTY_BOOL, s.AutoFeed ? 1 : 0);
    }
    case CAP_DUPLEX: {
        const std::vector<std::string> sources = Sources(dev);
        if (sources.empty())
            break;
        return IETW_MakeOneValue(TWTY_UINT16, std::any_of(sources.begin(), sources.end(), IsDuplex) ? 1 : 0);
    }
    case CAP_DUPLEXENABLED: {
        std::string source;
        if (!dev.GetString(SANE_NAME_SCAN_SOURCE, source))
            break;
        return IETW_MakeOneValue(TWTY_BOOL, IsDuplex(source) ? 1 : 0);
    }
    default: break;
    }
    // Every case that broke off without a container ends here, so a null result comes with its
    // condition.
    s.Condition = TWCC_CAPUNSUPPORTED;
    return nullptr;
}

// MSG_SET of a capability to the container's current value; a return code.
uint16_t SetCapability(TSource& s, uint16_t cap, double value)
{
    TSaneDevice& dev = s.Device;
    auto refuse = [&](uint16_t condition) {
        s.Condition = condition;
        return TWRC_FAILURE;
    };
    // Nothing may change once the source is enabled, as the page under way was started with the
    // present settings.
    if (s.State != 4)
        return refuse(TWCC_SEQERROR);
    // For capabilities that are counts or choices. Resolution, brightness and their like pass on
    // the unrounded value.
    const auto whole = static_cast<int32_t>(std::lround(value));
    switch (cap) {
    case ICAP_XFERMECH:
        // A plain comparison is enough because file transfer lies between the two.
        if (whole < TWSX_NATIVE || whole > TWSX_MEMORY)
            return refuse(TWCC_BADVALUE);
        s.XferMech = static_cast<uint16_t>(whole);
        return TWRC_SUCCESS;
    case ICAP_UNITS:
    case ICAP_COMPRESSION:
    // Only the values that GetCapability offers; setting them again is a success that changes
    // nothing.
    case ICAP_PLANARCHUNKY: return whole == 0 ? TWRC_SUCCESS : refuse(TWCC_BADVALUE);
    case ICAP_PIXELFLAVOR:
        if (whole != TWPF_CHOCOLATE && whole != TWPF_VANILLA)
            return refuse(TWCC_BADVALUE);
        s.Flavor = static_cast<uint16_t>(whole);
        return TWRC_SUCCESS;
    case ICAP_UNDEFINEDIMAGESIZE: s.UndefinedSize = whole != 0; return TWRC_SUCCESS;
    case CAP_AUTOFEED: s.AutoFeed = whole != 0; return TWRC_SUCCESS;
    case CAP_INDICATORS: return refuse(TWCC_CAPUNSUPPORTED);
    case ICAP_PIXELTYPE: {
        // The type goes back through the same table that offered it, so the device gets the exact
        // spelling of its own mode.
        const TPixelTypes t = PixelTypesOf(dev);
        for (size_t i = 0; i < t.types.size(); ++i)
            if (t.types[i] == whole)
                return dev.SetString(SANE_NAME_SCAN_MODE, t.modes[i]) ? TWRC_SUCCESS : refuse(TWCC_BADVALUE);
        return refuse(TWCC_BADVALUE);
    }
    case ICAP_BITDEPTH: {
        // In colour, 24 bits a pixel are 8 a sample. A number that 3 does not divide is taken as
        // bits a sample already, so 8 stays 8.
        const int32_t depth = ColourMode(dev) && whole % 3 == 0 ? whole / 3 : whole;
        return dev.SetNumber(SANE_NAME_BIT_DEPTH, depth) ? TWRC_SUCCESS : refuse(TWCC_BADVALUE);
    }
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION: {
        const char* axis = cap == ICAP_XRESOLUTION ? SANE_NAME_SCAN_X_RESOLUTION : SANE_NAME_SCAN_Y_RESOLUTION;
        const char* name = dev.IsActive(axis) ? axis : SANE_NAME_SCAN_RESOLUTION;
        return dev.SetNumber(name, value) ? TWRC_SUCCESS : refuse(TWCC_BADVALUE);
    }
    case ICAP_BRIGHTNESS:
    case ICAP_CONTRAST:
    case ICAP_THRESHOLD:
    case ICAP_HIGHLIGHT:
    case ICAP_SHADOW: {
        const char* name = cap == ICAP_BRIGHTNESS  ? SANE_NAME_BRIGHTNESS
                           : cap == ICAP_CONTRAST  ? SANE_NAME_CONTRAST
                           : cap == ICAP_THRESHOLD ? SANE_NAME_THRESHOLD
                           : cap == ICAP_HIGHLIGHT ? SANE_NAME_HIGHLIGHT
                                                   : SANE_NAME_SHADOW;
        // Tells a device without the option apart from one that refuses the value.
        if (!dev.HasOption(name))
            return refuse(TWCC_CAPUNSUPPORTED);
        return dev.SetNumber(name, value) ? TWRC_SUCCESS : refuse(TWCC_BADVALUE);
    }
    case CAP_FEEDERENABLED: {
        std::string source;
        if (!dev.GetString(SANE_NAME_SCAN_SOURCE, source))
            return refuse(TWCC_CAPUNSUPPORTED);
        // A source already of the wanted kind is left alone, so switching the feeder on does not
        // turn ADF Duplex into ADF.
        if (IsFeeder(source) == (whole != 0))
            return TWRC_SUCCESS;
        return PickSource(dev, whole != 0, false) ? TWRC_SUCCESS : refuse(TWCC_BADVALUE);
    }
    case CAP_DUPLEXENABLED: {
        std::string source;
        if (!dev.GetString(SANE_NAME_SCAN_SOURCE, source))
            return refuse(TWCC_CAPUNSUPPORTED);
        if (IsDuplex(source) == (whole != 0))
            return TWRC_SUCCESS;
        // Duplex belongs to feeders, so both directions choose one: from Flatbed, switching it on
        // leads to ADF Duplex; from there, switching it off leads to ADF.
        return PickSource(dev, true, whole != 0) ? TWRC_SUCCESS : refuse(TWCC_BADVALUE);
    }
    default: return refuse(TWCC_CAPUNSUPPORTED);
    }
}

uint16_t Capability(TSource& s, uint16_t msg, TW_CAPABILITY* cap)
{
    if (cap == nullptr) {
        s.Condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    if (msg == MSG_GET || msg == MSG_GETCURRENT) {
        uint16_t conType = TWON_ONEVALUE;
        TW_HANDLE h = GetCapability(s, cap->Cap, conType);
        if (h == nullptr)
            return TWRC_FAILURE;
        // The current value is taken out of the full container, so both messages go through the
        // same code in GetCapability.
        if (msg == MSG_GETCURRENT && conType != TWON_ONEVALUE) {
            double value = 0;
            uint16_t type = TWTY_UINT16;
            // TWAIN's value, enumeration and range containers begin with their item type. It is
            // saved because the block is freed before the new one is made.
            std::memcpy(&type, h, 2);
            const bool ok = IETW_ContainerCurrent(h, conType, value);
            // Freed before the result is tested, so that neither way out leaks it.
            IETW_GlobalFree(h);
            if (!ok) {
                s.Condition = TWCC_BUMMER;
                return TWRC_FAILURE;
            }
            h = IETW_MakeOneValue(type, value);
            conType = TWON_ONEVALUE;
        }
        cap->ConType = conType;
        // The container now belongs to the application, which has to free it.
        cap->hContainer = h;
        return TWRC_SUCCESS;
    }
    if (msg == MSG_SET) {
        double value = 0;
        // Whatever the kind of container, its current value is the one that is set; a list is not
        // used to narrow the choices.
        if (!IETW_ContainerCurrent(cap->hContainer, cap->ConType, value)) {
            s.Condition = TWCC_BADVALUE;
            return TWRC_FAILURE;
        }
        return SetCapability(s, cap->Cap, value);
    }
    s.Condition = TWCC_BADPROTOCOL;
    return TWRC_FAILURE;
}

uint16_t Layout(TSource& s, uint16_t msg, TW_IMAGELAYOUT* layout)
{
    TSaneDevice& dev = s.Device;
    // In the same order as the fields below: one index reaches an edge of the frame and its
    // option.
    const char* names[] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X, SANE_NAME_SCAN_BR_Y};
    TW_FIX32* fields[] = {&layout->Frame.Left, &layout->Frame.Top, &layout->Frame.Right, &layout->Frame.Bottom};
    if (msg == MSG_GET) {
        *layout = TW_IMAGELAYOUT{};
        // A layout needs all four edges; a device that lacks one of them has none to offer.
        for (int i = 0; i < 4; ++i) {
            double mm = 0;
            if (!dev.GetNumber(names[i], mm)) {
                s.Condition = TWCC_CAPUNSUPPORTED;
                return TWRC_FAILURE;
            }
            *fields[i] = IETW_DoubleToFix32(mm / kMmPerInch);
        }
        layout->DocumentNumber = layout->PageNumber = layout->FrameNumber = 1;
        return TWRC_SUCCESS;
    }
    if (msg == MSG_SET && s.State == 4) {
        bool ok = true;
        // The bottom-right corner first: a device may clamp the top-left to it.
        for (int i : {2, 3, 0, 1})
            ok = dev.SetNumber(names[i], IETW_Fix32ToDouble(*fields[i]) * kMmPerInch) && ok;
        if (!ok) {
            s.Condition = TWCC_BADVALUE;
            return TWRC_FAILURE;
        }
        return TWRC_SUCCESS;
    }
    // Setting outside state 4 is a matter of order; any message besides these two is not
    // supported.
    s.Condition = msg == MSG_SET ? TWCC_SEQERROR : TWCC_BADPROTOCOL;
    return TWRC_FAILURE;
}

// ---------------------------------------------------------------------------------------------
// Transfers

uint16_t Fail(TSource& s, int32_t status)
{
    // The common way out of a transfer that went wrong. A cancel leaves state 7 and a failure
    // state 6. EndXfer is allowed in both, but the page itself is gone, so trying the transfer
    // again is refused.
    EndPage(s);
    if (status == SANE_STATUS_CANCELLED) {
        s.State = 7;
        return TWRC_CANCEL;
    }
    s.Condition = ConditionOf(status);
    s.State = 6;
    return TWRC_FAILURE;
}

// Whether the page must be in memory before its size can be told.
bool NeedsWhole(const TSource& s)
{
    // Three passes have to be joined and 1-bit colour unpacked before rows can be given, and an
    // unknown length has to be counted unless the application does without it. ImageInfo acts on
    // this, after which MemXfer serves the rows from memory.
    return s.Page.threePass || s.Page.expandBits || (s.Page.lines < 0 && !s.UndefinedSize);
}

uint16_t ImageInfo(TSource& s, TW_IMAGEINFO* info)
{
    TPage& p = s.Page;
    if (s.CancelRequested.exchange(false))
        return Fail(s, SANE_STATUS_CANCELLED);
    if (!p.started || s.State < 6) {
        s.Condition = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    // Only before the first strip: in state 7 rows may already have gone to the application
    // straight from the device.
    if (s.State == 6 && NeedsWhole(s)) {
        const int32_t status = ReadWholePage(s);
        if (status != SANE_STATUS_GOOD)
            return Fail(s, status);
    }
    *info = TW_IMAGEINFO{};
    info->XResolution = IETW_DoubleToFix32(p.xres);
    info->YResolution = IETW_DoubleToFix32(p.yres);
    info->ImageWidth = p.width;
    // A page of unknown length tells its length once every row is out.
    info->ImageLength = p.lines >= 0 ? p.lines : (p.done ? p.rowsOut : -1);
    info->SamplesPerPixel = static_cast<int16_t>(p.channels);
    for (int c = 0; c < p.channels; ++c)
        info->BitsPerSample[c] = static_cast<int16_t>(p.depth);
    info->BitsPerPixel = static_cast<int16_t>(p.BitsPerPixel());
    info->Planar = 0;
    info->PixelType = p.PixelType();
    info->Compression = TWCP_NONE;
    return TWRC_SUCCESS;
}

uint16_t SetupMemXfer(TSource& s, TW_SETUPMEMXFER* setup)
{
    // Without a page a row counts as 1 byte, which keeps the division below from being one by
    // zero.
    const auto bpl = static_cast<uint32_t>(s.Page.started ? s.Page.bytesPerLine : 1);
    setup->MinBufSize = bpl;
    // 16 MiB, or one row where that is longer. The preferred size is whole rows: with 3000-byte
    // rows, 65536 / 3000 gives 21 rows, 63000 bytes.
    setup->MaxBufSize = std::max<uint32_t>(bpl, 16u << 20);
    // Whole rows, the size of a strip.
    setup->Preferred = static_cast<uint32_t>(std::max<size_t>(1, kStripBytes / bpl) * bpl);
    return TWRC_SUCCESS;
}

uint16_t MemXfer(TSource& s, TW_IMAGEMEMXFER* mx)
{
    TPage& p = s.Page;
    if (!p.started || (s.State != 6 && s.State != 7)) {
        s.Condition = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    auto* buffer = static_cast<uint8_t*>(mx->Memory.TheMem);
    const auto bpl = static_cast<size_t>(p.bytesPerLine);
    // Less than one row cannot be served, as strips are made of whole rows.
    if (buffer == nullptr || mx->Memory.Length < bpl) {
        s.Condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    if (s.CancelRequested.exchange(false))
        return Fail(s, SANE_STATUS_CANCELLED);
    s.State = 7;
    // Strips of about kStripBytes, whatever room the application gives: each strip tells it how
    // far the page came, and a large page must not arrive in few steps.
    size_t rows = std::min(mx->Memory.Length / bpl, std::max<size_t>(1, kStripBytes / bpl));
    // The last strip may be shorter: a page of 50 rows in strips of 21 goes out as 21, 21 and 8.
    // While the length is unknown, only the end of the frame limits it.
    if (p.lines >= 0)
        rows = std::min<size_t>(rows, size_t(p.lines - p.rowsOut));
    size_t got = 0;
    bool last = false;
    // Three sources of rows: a page already in memory, the device itself, or none when the page
    // ended before this call.
    if (p.whole) {
        got = std::min(rows * bpl, p.pixels.size() - size_t(p.rowsOut) * bpl);
        std::memcpy(buffer, p.pixels.data() + size_t(p.rowsOut) * bpl, got);
        last = size_t(p.rowsOut) * bpl + got >= p.pixels.size();
    } else if (!p.done) {
        // Read straight into the application's buffer, so a page of any length needs no memory of
        // its own here.
        const int32_t status = ReadFully(s, buffer, rows * bpl, got);
        // A device cut off in a read may end the frame as if it were whole.
        if (s.CancelRequested.exchange(false))
            return Fail(s, SANE_STATUS_CANCELLED);
        // The frame's end settles the last strip, whether its length was unknown or the device
        // gave fewer rows than announced.
        if (status == SANE_STATUS_EOF) {
            last = true;
            p.done = true;
        } else if (status != SANE_STATUS_GOOD) {
            return Fail(s, status);
        } else if (p.lines >= 0 && p.rowsOut + int32_t(got / bpl) >= p.lines) {
            // The last announced row is in, but the device has yet to report the end. It is read
            // now, so trouble at the end is still reported with this strip.
            const int32_t end = DrainFrame(s);
            if (end != SANE_STATUS_GOOD)
                return Fail(s, end);
            last = true;
            p.done = true;
        }
    } else {
        // A further call after the end gets no rows and the same answer that the page is complete.
        last = true;
    }
    // Done in the application's buffer: p.pixels stays in the device's sense, and PageAsDib, which
    // flips by itself, does not flip twice.
    if (InvertLineArt(s))
        for (size_t i = 0; i < got; ++i)
            buffer[i] = static_cast<uint8_t>(~buffer[i]);
    const auto n = static_cast<uint32_t>(got / bpl);  // a part row at the end is no row
    mx->Compression = TWCP_NONE;
    mx->BytesPerRow = static_cast<uint32_t>(bpl);
    mx->Columns = static_cast<uint32_t>(p.width);
    mx->Rows = n;
    mx->XOffset = 0;
    // The strip's place on the page is the number of rows before it, so it has to be set before
    // rowsOut moves on.
    mx->YOffset = static_cast<uint32_t>(p.rowsOut);
    mx->BytesWritten = n * static_cast<uint32_t>(bpl);
    p.rowsOut += static_cast<int32_t>(n);
    if (last) {
        p.done = true;
        // The unknown length is now known, and ImageInfo gives it from here on.
        if (p.lines < 0)
            p.lines = p.rowsOut;
    }
    return last ? TWRC_XFERDONE : TWRC_SUCCESS;
}

uint16_t NativeXfer(TSource& s, TW_HANDLE* out)
{
    if (s.CancelRequested.exchange(false))
        return Fail(s, SANE_STATUS_CANCELLED);
    if (!s.Page.started || s.State != 6 || out == nullptr) {
        s.Condition = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    s.State = 7;
    const int32_t status = ReadWholePage(s);
    if (status != SANE_STATUS_GOOD)
        return Fail(s, status);
    // Built in memory of its own first, then copied into a block that passes to the application.
    const std::vector<uint8_t> dib = PageAsDib(s);
    TW_HANDLE h = IETW_GlobalAlloc(dib.size());
    // Fail drops the page, so the application has to go on with EndXfer.
    if (h == nullptr)
        return Fail(s, SANE_STATUS_NO_MEM);
    std::memcpy(h, dib.data(), dib.size());
    *out = h;
    s.Page.rowsOut = s.Page.lines;
    return TWRC_XFERDONE;
}

uint16_t FileXfer(TSource& s)
{
    if (s.CancelRequested.exchange(false))
        return Fail(s, SANE_STATUS_CANCELLED);
    if (!s.Page.started || s.State != 6) {
        s.Condition = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    s.State = 7;
    const int32_t status = ReadWholePage(s);
    if (status != SANE_STATUS_GOOD)
        return Fail(s, status);
    const std::vector<uint8_t> dib = PageAsDib(s);
    uint32_t offBits = 0;
    std::memcpy(&offBits, dib.data(), 4);
    uint32_t colours = 0;
    std::memcpy(&colours, dib.data() + 32, 4);
    // The file's own header of 14 bytes comes before the bitmap: the pixels start at 62 for line
    // art, 1078 for gray and 54 for colour.
    offBits = 14 + 40 + colours * 4;
    uint8_t header[14] = {'B', 'M'};
    const auto fileSize = static_cast<uint32_t>(14 + dib.size());
    std::memcpy(header + 2, &fileSize, 4);
    std::memcpy(header + 10, &offBits, 4);
    // The application made the file; it is written in place and never followed if a link.
    const std::string name(s.FileSetup.FileName, strnlen(s.FileSetup.FileName, sizeof s.FileSetup.FileName));
    // An existing file is emptied first; a new one can be read and written by its owner alone.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // The page was read completely, so this only resets it; the device is not asked again.
        EndPage(s);
        s.Condition = TWCC_FILEWRITEERROR;
        s.State = 6;
        return TWRC_FAILURE;
    }
    bool ok = write(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    size_t at = 0;
    // One write may take less than it was given, so the rest is offered again until all is out or
    // a write takes nothing.
    while (ok && at < dib.size()) {
        const ssize_t n = write(fd, dib.data() + at, dib.size() - at);
        ok = n > 0;
        at += ok ? size_t(n) : 0;
    }
    // close stands first so that the descriptor is freed even after a failed write. Its own
    // failure counts too, as some file systems report a write error only then.
    ok = close(fd) == 0 && ok;
    if (!ok) {
        EndPage(s);
        s.Condition = TWCC_FILEWRITEERROR;
        s.State = 6;
        return TWRC_FAILURE;
    }
    s.Page.rowsOut = s.Page.lines;
    return TWRC_XFERDONE;
}

// The page is over: the next one starts when the feeder has one.
uint16_t EndXfer(TSource& s, TW_PENDINGXFERS* pending)
{
    if (s.State != 6 && s.State != 7) {
        s.Condition = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    // Comes before the next start: a page the application left half read must be stopped before
    // the device can scan again.
    EndPage(s);
    std::string source;
    const bool feeder = s.Device.GetString(SANE_NAME_SCAN_SOURCE, source) && IsFeeder(source);
    // Also the answer for a flatbed, or with automatic feeding off: both then end as an emptied
    // feeder does.
    int32_t status = SANE_STATUS_NO_DOCS;
    if (feeder && s.AutoFeed)
        status = StartPage(s);
    if (status == SANE_STATUS_GOOD) {
        // The number of sheets still in the feeder is not known, and 0xFFFF says that more may
        // come.
        s.Pending = 0xFFFF;
        s.State = 6;
    } else {
        // An empty feeder is the normal end; any other trouble is kept for the status.
        if (status != SANE_STATUS_NO_DOCS)
            s.Condition = ConditionOf(status);
        s.Pending = 0;
        s.State = 5;
        // The source does not close itself: the application is asked to, and answers with
        // MSG_DISABLEDS, which leads back to state 4.
        s.Notify(MSG_CLOSEDSREQ);
    }
    if (pending != nullptr) {
        pending->Count = s.Pending;
        pending->EOJ = 0;
    }
    return TWRC_SUCCESS;
}

uint16_t ResetXfers(TSource& s, TW_PENDINGXFERS* pending)
{
    // Only between pages; in state 7 the page has to be ended with EndXfer first.
    if (s.State != 6) {
        s.Condition = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    // Drops the page already started, and unlike EndXfer does not start another.
    EndPage(s);
    s.Pending = 0;
    s.State = 5;
    if (pending != nullptr)
        pending->Count = 0;
    s.Notify(MSG_CLOSEDSREQ);
    return TWRC_SUCCESS;
}

// One window for all sources, empty until one is set. The reference lets IESaneSetSettingsWindow
// assign to it.
TSaneSettingsWindow& SettingsWindow()
{
    static TSaneSettingsWindow window;
    return window;
}

// The two functions that keep and recall a device's settings. Each may be empty, so callers test
// the one they need.
TSaneSettingsMemory& SettingsMemory()
{
    static TSaneSettingsMemory memory;
    return memory;
}

// Declared here because UserInterface keeps the settings before the point where this is defined.
std::string SettingsText(const TSaneDevice& dev);
void ApplySettingsText(TSaneDevice& dev, const std::string& text);

uint16_t UserInterface(TSource& s, uint16_t msg, TW_USERINTERFACE* ui)
{
    const bool settingsOnly = msg == MSG_ENABLEDSUIONLY;
    if (settingsOnly && !SettingsWindow()) {
        // No window to show the settings in.
        s.Condition = TWCC_BADPROTOCOL;
        return TWRC_FAILURE;
    }
    if (msg == MSG_ENABLEDS || settingsOnly) {
        if (s.State != 4 || ui == nullptr) {
            s.Condition = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
        // A queue given here replaces the one taken over from the manager when the source was
        // opened.
        if (ui->hParent != nullptr)
            s.Parent = static_cast<TIETWMessageQueue*>(ui->hParent);
        if (settingsOnly || (ui->ShowUI != 0 && SettingsWindow())) {
            // The user closing the window is an answer like a source's own dialog gives, by message.
            s.State = 5;
            // A copy is called, so that setting another window meanwhile does not destroy the one
            // that is running. State 5 makes SetCapability and CloseSource refuse while it is
            // open.
            const TSaneSettingsWindow window = SettingsWindow();
            const bool go = window(s.Device, settingsOnly);
            // What the user chose is where the device starts next time.
            if (go && SettingsMemory().Keep)
                SettingsMemory().Keep(s.Device.Name(), SettingsText(s.Device));
            // No scan follows. The source stays in state 5 until the application disables it, and
            // the message says whether the user agreed.
            if (settingsOnly || !go) {
                s.Notify(go ? MSG_CLOSEDSOK : MSG_CLOSEDSREQ);
                return TWRC_SUCCESS;
            }
            // Back to 4, so that a start that fails below leaves the source as if it had not been
            // enabled.
            s.State = 4;
        }
        // A cancel asked for while nothing was being scanned must not stop this new scan.
        s.CancelRequested = false;
        // The device starts at once and not with the first transfer, so a jam or an empty feeder
        // is reported by this call.
        const int32_t status = StartPage(s);
        if (status != SANE_STATUS_GOOD) {
            s.Condition = ConditionOf(status);
            return TWRC_FAILURE;
        }
        s.State = 6;
        s.Pending = 0xFFFF;
        s.Notify(MSG_XFERREADY);
        return TWRC_SUCCESS;
    }
    if (msg == MSG_DISABLEDS) {
        // Also from a state in which pages are still pending: they are dropped.
        if (s.State < 5) {
            s.Condition = TWCC_SEQERROR;
            return TWRC_FAILURE;
        }
        // Stops the device if a page is still coming; after a page read to its end it only resets.
        EndPage(s);
        s.State = 4;
        return TWRC_SUCCESS;
    }
    s.Condition = TWCC_BADPROTOCOL;
    return TWRC_FAILURE;
}

// The source's own settings as text, one "option=value" line each: the device options a
// capability does not reach (a test picture, a lamp mode ...) kept between sessions.
std::string SettingsText(const TSaneDevice& dev)
{
    std::string text;
    for (const std::string& name : dev.OptionNames()) {
        // Options without a name could not be found again, and those software cannot set, or that
        // are inactive now, could not be restored.
        if (name.empty() || !dev.IsSettable(name.c_str()))
            continue;
        std::string value;
        bool flag = false;
        double number = 0;
        // The kind of the option is found by trying: the first getter that succeeds decides how
        // the value is written.
        if (dev.GetString(name.c_str(), value))
            ;
        else if (dev.GetBool(name.c_str(), flag))
            value = flag ? "yes" : "no";
        else if (dev.GetNumber(name.c_str(), number)) {
            char buffer[64];
            // Up to ten significant digits without trailing zeros: 300 becomes "300" and 215.9
            // becomes "215.9".
            std::snprintf(buffer, sizeof buffer, "%.10g", number);
            value = buffer;
        } else
            continue;
        // Each line is one option, so a value with a line break in it would be read back as two;
        // it is left out.
        if (value.find('\n') == std::string::npos)
            text += name + "=" + value + "\n";
    }
    return text;
}

// Applies such lines in their order; an option the device lacks or refuses is passed over,
// as settings kept from another device or version may name one.
void ApplySettingsText(TSaneDevice& dev, const std::string& text)
{
    size_t at = 0;
    while (at < text.size()) {
        // The last line may lack its line break; it then reaches to the end of the text.
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // The first equals sign parts name and value, so the value may contain others. Lines
        // without one, or without a name, are passed over.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        const std::string name = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        bool flag = false;
        double number = 0;
        // The device and not the text decides the kind: "1" is a switch for one option and a
        // number for another.
        if (dev.GetBool(name.c_str(), flag)) {
            dev.SetBool(name.c_str(), value == "yes" || value == "1" || value == "true");
        } else if (dev.GetNumber(name.c_str(), number)) {
            char* stop = nullptr;
            const double parsed = std::strtod(value.c_str(), &stop);
            // The whole value has to be a finite number: "300dpi", an empty value and "inf" are
            // passed over.
            if (stop != value.c_str() && *stop == 0 && std::isfinite(parsed))
                dev.SetNumber(name.c_str(), parsed);
        } else {
            dev.SetString(name.c_str(), value);
        }
    }
}

uint16_t CustomData(TSource& s, uint16_t msg, TW_CUSTOMDSDATA* custom)
{
    if (custom == nullptr) {
        s.Condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    if (msg == MSG_GET) {
        const std::string text = SettingsText(s.Device);
        custom->hData = IETW_GlobalAlloc(text.size());
        if (custom->hData == nullptr) {
            s.Condition = TWCC_LOWMEMORY;
            return TWRC_FAILURE;
        }
        std::memcpy(custom->hData, text.data(), text.size());
        // The text has no ending zero, so the reader has to go by this length.
        custom->InfoLength = static_cast<uint32_t>(text.size());
        return TWRC_SUCCESS;
    }
    if (msg == MSG_SET && s.State == 4) {
        // The smaller of the length the application states and the real size of its block, so
        // reading stays inside the block.
        const size_t length = std::min<size_t>(custom->InfoLength, IETW_GlobalSize(custom->hData));
        if (custom->hData != nullptr)
            ApplySettingsText(s.Device, std::string(static_cast<const char*>(custom->hData), length));
        return TWRC_SUCCESS;
    }
    // Settings can be read in any state but changed only in state 4, like the capabilities.
    s.Condition = msg == MSG_SET ? TWCC_SEQERROR : TWCC_BADPROTOCOL;
    return TWRC_FAILURE;
}

uint16_t SourceCall(TSource& s, uint32_t dg, uint16_t dat, uint16_t msg, TW_MEMREF data)
{
    // Answered before the data group is looked at and in every state, as this is how the
    // application learns why another call failed.
    if (dat == DAT_STATUS && msg == MSG_GET && data != nullptr) {
        auto* status = static_cast<TW_STATUS*>(data);
        status->ConditionCode = s.Condition;
        status->Reserved = 0;
        // Reading uses the condition up; a second question is answered with success.
        s.Condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_EVENT && msg == MSG_PROCESSEVENT && data != nullptr) {
        auto* event = static_cast<TW_EVENT*>(data);
        const auto* m = static_cast<const TIETWMsg*>(event->pEvent);
        event->TWMessage = MSG_NULL;
        // A message that is not this source's own is handed back, so the application can treat it
        // as an ordinary one or offer it to another source.
        if (m == nullptr || m->message != IETW_WM_SOURCE || m->wParam != s.Id)
            return TWRC_NOTDSEVENT;
        event->TWMessage = static_cast<uint16_t>(m->lParam);
        return TWRC_DSEVENT;
    }
    if (dg == DG_CONTROL) {
        switch (dat) {
        case DAT_CAPABILITY: return Capability(s, msg, static_cast<TW_CAPABILITY*>(data));
        case DAT_USERINTERFACE: return UserInterface(s, msg, static_cast<TW_USERINTERFACE*>(data));
        case DAT_CUSTOMDSDATA: return CustomData(s, msg, static_cast<TW_CUSTOMDSDATA*>(data));
        case DAT_SETUPMEMXFER:
            if (msg == MSG_GET && data != nullptr)
                return SetupMemXfer(s, static_cast<TW_SETUPMEMXFER*>(data));
            break;
        case DAT_SETUPFILEXFER:
            if (data == nullptr)
                break;
            if (msg == MSG_GET) {
                *static_cast<TW_SETUPFILEXFER*>(data) = s.FileSetup;
                return TWRC_SUCCESS;
            }
            if (msg == MSG_SET) {
                const auto* setup = static_cast<const TW_SETUPFILEXFER*>(data);
                if (setup->Format != TWFF_BMP) {
                    s.Condition = TWCC_BADVALUE;
                    return TWRC_FAILURE;
                }
                s.FileSetup = *setup;
                // The application's name may fill the field to its last byte; ending it here makes
                // the stored copy a proper string.
                s.FileSetup.FileName[sizeof s.FileSetup.FileName - 1] = 0;
                return TWRC_SUCCESS;
            }
            break;
        case DAT_PENDINGXFERS:
            if (msg == MSG_ENDXFER)
                return EndXfer(s, static_cast<TW_PENDINGXFERS*>(data));
            if (msg == MSG_RESET)
                return ResetXfers(s, static_cast<TW_PENDINGXFERS*>(data));
            if (msg == MSG_GET && data != nullptr) {
                static_cast<TW_PENDINGXFERS*>(data)->Count = s.Pending;
                return TWRC_SUCCESS;
            }
            break;
        default: break;
        }
    } else if (dg == DG_IMAGE) {
        switch (dat) {
        case DAT_IMAGEINFO:
            if (msg == MSG_GET && data != nullptr)
                return ImageInfo(s, static_cast<TW_IMAGEINFO*>(data));
            break;
        case DAT_IMAGELAYOUT:
            if (data != nullptr)
                return Layout(s, msg, static_cast<TW_IMAGELAYOUT*>(data));
            break;
        case DAT_IMAGEMEMXFER:
            if (msg == MSG_GET && data != nullptr)
                return MemXfer(s, static_cast<TW_IMAGEMEMXFER*>(data));
            break;
        case DAT_IMAGENATIVEXFER:
            if (msg == MSG_GET)
                return NativeXfer(s, static_cast<TW_HANDLE*>(data));
            break;
        case DAT_IMAGEFILEXFER:
            if (msg == MSG_GET)
                return FileXfer(s);
            break;
        default: break;
        }
    }
    // Reached by every unknown group, kind or message, and by known ones that came without the
    // data they need.
    s.Condition = TWCC_BADPROTOCOL;
    return TWRC_FAILURE;
}

// ---------------------------------------------------------------------------------------------
// The manager itself

uint16_t ManagerFail(TManager& m, uint16_t condition)
{
    // Sets the manager's own condition, apart from that of each source; DAT_STATUS without a
    // destination reads it.
    m.condition = condition;
    return TWRC_FAILURE;
}

uint16_t OpenSource(TManager& m, TW_IDENTITY* id)
{
    if (id == nullptr)
        return ManagerFail(m, TWCC_BADVALUE);
    std::vector<TSaneDeviceInfo> list;
    // Listed anew, so a device unplugged since the application's own listing is not found by its
    // old place.
    IESaneListDevices(list);
    const std::string wanted = NameOf(id->ProductName);
    // One past the end means not found. An empty name takes the first device.
    size_t index = list.size();
    for (size_t i = 0; i < list.size(); ++i)
        if (wanted.empty() || ProductNameOf(list, i) == wanted) {
            index = i;
            break;
        }
    if (index == list.size())
        return ManagerFail(m, TWCC_NODS);
    // Held here until it goes into the map, so every failure on the way frees it.
    auto source = std::make_unique<TSource>();
    const int32_t status = source->Device.Open(list[index].Name);
    // SANE calls a device name it does not know invalid; to the application that is a source that
    // is not there.
    if (status != SANE_STATUS_GOOD)
        return ManagerFail(m, status == SANE_STATUS_INVAL ? TWCC_NODS : ConditionOf(status));
    // Before the application sees the source, so the capabilities it reads and sets start from the
    // recalled values.
    if (SettingsMemory().Recall)
        ApplySettingsText(source->Device, SettingsMemory().Recall(list[index].Name));
    FillIdentity(source->Identity, list, index);
    source->Id = m.nextId++;
    // Every later call finds the source by this id, so the application has to use the identity it
    // gets back and not the one from the listing.
    source->Identity.Id = source->Id;
    source->Parent = m.parent;
    source->FileSetup.Format = TWFF_BMP;
    *id = source->Identity;
    // Locked only for the insertion: opening a device can take long, and IESaneCancelScans should
    // not wait for it.
    std::lock_guard<std::mutex> lock(m.sourcesMutex);
    m.sources[source->Id] = std::move(source);
    return TWRC_SUCCESS;
}

uint16_t CloseSource(TManager& m, TW_IDENTITY* id)
{
    if (id == nullptr)
        return ManagerFail(m, TWCC_BADVALUE);
    // Stands outside the locked block, so the device is closed and the source destroyed after the
    // lock is given up.
    std::unique_ptr<TSource> closing;
    {
        std::lock_guard<std::mutex> lock(m.sourcesMutex);
        auto it = m.sources.find(id->Id);
        if (it == m.sources.end())
            return ManagerFail(m, TWCC_NODS);
        // An enabled source has to be disabled first, which also drops its page.
        if (it->second->State > 4)
            return ManagerFail(m, TWCC_SEQERROR);
        closing = std::move(it->second);
        m.sources.erase(it);
    }
    closing->Device.Close();
    return TWRC_SUCCESS;
}

uint16_t ManagerCall(TManager& m, uint16_t dat, uint16_t msg, TW_MEMREF data)
{
    if (dat == DAT_STATUS && msg == MSG_GET && data != nullptr) {
        static_cast<TW_STATUS*>(data)->ConditionCode = m.condition;
        m.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_PARENT) {
        if (msg == MSG_OPENDSM) {
            // The data points to a handle and is not the queue itself. Without it, sources opened
            // later start with no queue to post to.
            m.parent = data != nullptr ? static_cast<TIETWMessageQueue*>(*static_cast<TW_HANDLE*>(data)) : nullptr;
            m.open = true;
            return TWRC_SUCCESS;
        }
        if (msg == MSG_CLOSEDSM) {
            // Open sources hold this queue and belong to the manager, so they have to be closed
            // first.
            if (!m.open || !m.sources.empty())
                return ManagerFail(m, TWCC_SEQERROR);
            m.open = false;
            m.parent = nullptr;
            return TWRC_SUCCESS;
        }
    }
    if (!m.open)
        return ManagerFail(m, TWCC_SEQERROR);
    if (dat == DAT_IDENTITY) {
        auto* id = static_cast<TW_IDENTITY*>(data);
        switch (msg) {
        case MSG_GETFIRST:
            // Scans for devices again, so starting over also finds one plugged in since.
            IESaneListDevices(m.devices);
            m.next = 0;
            [[fallthrough]];
        case MSG_GETNEXT:
            if (id == nullptr)
                return ManagerFail(m, TWCC_BADVALUE);
            // The normal end of the list and not a failure, so the condition stays as it is.
            if (m.next >= m.devices.size())
                return TWRC_ENDOFLIST;
            FillIdentity(*id, m.devices, m.next++);
            return TWRC_SUCCESS;
        case MSG_OPENDS: return OpenSource(m, id);
        case MSG_CLOSEDS: return CloseSource(m, id);
        default: break;
        }
    }
    return ManagerFail(m, TWCC_BADPROTOCOL);
}

}  // namespace

uint16_t IESaneDSMEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg,
                        TW_MEMREF data)
{
    TManager& m = Manager();
    if (origin == nullptr)
        return TWRC_FAILURE;
    if (dest == nullptr)
        return ManagerCall(m, dat, msg, data);
    // The lock covers only the search. The call itself runs without it, or IESaneCancelScans would
    // have to wait for the very read it should cut short. The pointer stays valid only while no
    // other thread closes this source.
    TSource* source = nullptr;
    {
        std::lock_guard<std::mutex> lock(m.sourcesMutex);
        auto it = m.sources.find(dest->Id);
        if (it != m.sources.end())
            source = it->second.get();
    }
    if (source == nullptr)
        return ManagerFail(m, TWCC_BADDEST);
    return SourceCall(*source, dg, dat, msg, data);
}

// Applies to every source, opened ones too. An empty window takes the settings away:
// MSG_ENABLEDSUIONLY is then refused, and enabling scans at once.
void IESaneSetSettingsWindow(TSaneSettingsWindow window)
{
    SettingsWindow() = std::move(window);
}

// Recall is used when a source is opened, so this has to be set before then to take effect; Keep
// is used after the user agrees in the window.
void IESaneSetSettingsMemory(TSaneSettingsMemory memory)
{
    SettingsMemory() = std::move(memory);
}

bool IESaneHasSettingsWindow()
{
    return static_cast<bool>(SettingsWindow());
}

void IESaneCancelScans()
{
    TManager& m = Manager();
    // Held for the whole loop: CloseSource takes a source out of the map under the same lock, so
    // none is destroyed while its flag is being set.
    std::lock_guard<std::mutex> lock(m.sourcesMutex);
    // Returns without waiting. Each session notices the flag before its next read or at its next
    // transfer call; a source that is not scanning drops it when next enabled.
    for (auto& [id, source] : m.sources)
        source->RequestCancel();
}
