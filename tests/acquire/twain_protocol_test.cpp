// The scanner protocol against a scripted source manager of the test's own: fixed-point
// values, the container kinds, the order in which requested values are written with the
// transfer fallback, buffer retries, strips that do not fit, pages, and the session's rules.
#include "acquire/scanner/TwainCapabilities.h"
#include "acquire/scanner/TwainProtocol.h"
#include "acquire/scanner/TwainSession.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "io/PlatformServices.h"
#include "io/TIETWainParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- The scripted source ----

struct TCap {
    // The defaults describe a one-value 16-bit capability with no value in it, which MakeContainer
    // answers as 0.
    uint16_t conType = TWON_ONEVALUE;
    uint16_t itemType = TWTY_UINT16;
    // How this is read depends on conType: a one-value container takes the first entry or 0 when
    // there is none, while a range reads exactly four entries without checking, so a range must be
    // scripted with all four.
    std::vector<double> values;  // one value, the items, or min, max, step, current
    uint32_t current = 0;        // enumeration index
    // Only the number in the container is changed by it. The memory still holds just the items in
    // values, which is how a source that claims too much is played.
    uint32_t declaredCount = 0;  // > 0: the count the container claims
    bool refuseGet = false;
    bool refuseSet = false;
};

// One page as MemXfer and the image info answer it. The defaults give an 8 x 4 gray page that
// comes in two strips of two rows, so a test sets only the fields in which its page differs.
struct TPageScript {
    int32_t width = 8, length = 4;  // as announced; -1 length: told once every row is out
    int32_t rows = 4;               // rows the source has
    int16_t bitsPerPixel = 8;
    int16_t pixelType = TWPT_GRAY;
    uint16_t planar = 0, compression = 0;
    uint32_t firstY = 0;            // YOffset of the first strip
    uint32_t rowsPerStrip = 2;
    uint32_t extraColumns = 0;      // strips wider than the image
    uint32_t extraRows = 0;         // rows past the announced length
    uint32_t shortBytes = 0;        // BytesWritten falls short by this much
    // Checked before any row is written, so a page with a condition here never delivers a strip,
    // however often it is asked for.
    uint16_t failCondition = 0;     // the page's transfer fails with it ...
};

// The whole state of the scripted source. Tests set the script fields before a call and read log,
// opens and page after it; FakeEntry and its helpers move page, rowOut, condition, flavor and
// xfermech along as a source would.
struct TFake {
    std::vector<std::string> names = {"Scanner A", "Scanner B"};
    bool failGetNext = false;  // GETNEXT keeps failing
    std::map<uint16_t, TCap> caps;
    std::vector<std::string> log;  // "SET id kind value" and the transfer calls
    std::vector<TPageScript> pages;
    // Index into pages of the page being transferred. ENDXFER moves it on by one and a reset puts
    // it past the last page; nothing moves it back, so a test that scripts new pages has to set it
    // to 0 itself.
    size_t page = 0;
    // Rows of the current page already handed out. ENDXFER clears it but a reset does not, which
    // is why the tests clear it together with page.
    uint32_t rowOut = 0;
    uint32_t preferred = 65536;
    bool rejectOtherBuffers = false, rejectPreferred = false;
    // The reason for the last refusal, kept until DAT_STATUS reads it and sets it back to success.
    uint16_t condition = TWCC_SUCCESS;
    // The queue given with MSG_OPENDSM. The fake posts its "ready" and "close" messages there, so
    // the manager has to be opened before a source is enabled.
    TIETWMessageQueue* parent = nullptr;
    int opens = 0;
    size_t nextId = 0;
    uint16_t flavor = TWPF_CHOCOLATE;
    bool vanillaOnly = false;
    // The mechanism last accepted by a SET. Later GETs report it as the current one, so a caller
    // that reads back what it wrote sees the change.
    uint16_t xfermech = TWSX_NATIVE;
};

// The entry point is a plain function and can carry no state of its own, so it finds the script
// through this pointer. It is valid only between SetUp and TearDown.
TFake* gFake = nullptr;

// Gives each byte a value that follows from its place, so a shifted column or row shows up. In the
// last pixel of an 8 x 4 page, Sample(7, 3) is 91 + 21 + 1 = 113. For line art x counts bytes, not
// pixels.
uint8_t Sample(int32_t x, int32_t y)
{
    return static_cast<uint8_t>(x * 13 + y * 7 + 1);
}

// A TWAIN failure takes two steps: the call returns only TWRC_FAILURE, and the caller then asks
// DAT_STATUS for the reason stored here.
uint16_t Refuse(uint16_t condition)
{
    gFake->condition = condition;
    return TWRC_FAILURE;
}

TW_HANDLE MakeContainer(const TCap& k)
{
    switch (k.conType) {
    case TWON_ONEVALUE: return IETW_MakeOneValue(k.itemType, k.values.empty() ? 0 : k.values[0]);
    case TWON_RANGE: return IETW_MakeRange(k.itemType, k.values[0], k.values[1], k.values[2], k.values[3]);
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
        const auto count = static_cast<uint32_t>(k.values.size());
        // An array is first built as an enumeration, because the two differ only in the header.
        // The packed enumeration header is 14 bytes (type 2, count 4, current 4, default 4); that
        // of an array ends after the count, at byte 6.
        TW_HANDLE h = IETW_MakeEnumeration(k.itemType, k.values.data(), count, k.current);
        // Handles are used directly as memory addresses here, with no lock step in between.
        auto* p = static_cast<uint8_t*>(h);
        if (k.declaredCount > 0)
            std::memcpy(p + 2, &k.declaredCount, 4);
        if (k.conType == TWON_ARRAY) {
            // Same items, no current and default index: shift them down.
            const size_t itemSize = IETW_ItemSize(k.itemType);
            // The item block moves down by 8 bytes. Blocks longer than that overlap their target,
            // so memmove is needed rather than memcpy.
            std::memmove(p + 6, p + 14, count * itemSize);
        }
        return h;
    }
    default: return nullptr;
    }
}

// Makes one log line for a SET. The id is padded to four hex digits and so stands at characters 4
// to 7, where the order test cuts it out; pixel type 2 gives "SET 0101 one 2". Whatever is neither
// one value nor an enumeration is called "range".
std::string Describe(const TW_CAPABILITY& cap)
{
    double value = 0;
    IETW_ContainerCurrent(cap.hContainer, cap.ConType, value);
    const char* kind = cap.ConType == TWON_ONEVALUE ? "one" : cap.ConType == TWON_ENUMERATION ? "enum" : "range";
    char text[64];
    std::snprintf(text, sizeof text, "SET %04x %s %g", cap.Cap, kind, value);
    return text;
}

uint16_t Capability(uint16_t msg, TW_CAPABILITY* cap)
{
    // The lookup may find nothing. Pixel flavor is answered without an entry, and every other
    // branch compares with end() before it uses the iterator.
    auto it = gFake->caps.find(cap->Cap);
    if (msg == MSG_GET) {
        if (cap->Cap == ICAP_PIXELFLAVOR)
            return (cap->ConType = TWON_ONEVALUE, cap->hContainer = IETW_MakeOneValue(TWTY_UINT16, gFake->flavor),
                    TWRC_SUCCESS);
        // The container is built from a copy whose current index points at the accepted mechanism.
        // With the values 0 and 2 and a mechanism of 2, the index becomes 1. A mechanism that is
        // not in the list leaves the scripted index as it was.
        if (cap->Cap == ICAP_XFERMECH && it != gFake->caps.end() && !it->second.refuseGet) {
            TCap k = it->second;
            for (size_t i = 0; i < k.values.size(); ++i)
                if (k.values[i] == gFake->xfermech)
                    k.current = static_cast<uint32_t>(i);
            cap->ConType = k.conType;
            cap->hContainer = MakeContainer(k);
            return TWRC_SUCCESS;
        }
        if (it == gFake->caps.end() || it->second.refuseGet)
            return Refuse(TWCC_CAPUNSUPPORTED);
        cap->ConType = it->second.conType;
        cap->hContainer = MakeContainer(it->second);
        return TWRC_SUCCESS;
    }
    if (msg == MSG_SET) {
        // Logged before the decision, so the log shows what was attempted, refused values
        // included.
        gFake->log.push_back(Describe(*cap));
        double value = 0;
        IETW_ContainerCurrent(cap->hContainer, cap->ConType, value);
        // A vanilla-only source refuses every flavor, so its own stays in force and the caller has
        // to turn the pixels itself.
        if (cap->Cap == ICAP_PIXELFLAVOR) {
            if (gFake->vanillaOnly)
                return Refuse(TWCC_BADVALUE);
            gFake->flavor = static_cast<uint16_t>(value);
            return TWRC_SUCCESS;
        }
        // A SET looks at refuseSet only. A capability whose GET is refused can still be written,
        // so a missing SET in the log means that the caller did not try.
        if (it == gFake->caps.end() || it->second.refuseSet)
            return Refuse(TWCC_BADVALUE);
        if (cap->Cap == ICAP_XFERMECH)
            gFake->xfermech = static_cast<uint16_t>(value);
        return TWRC_SUCCESS;
    }
    return Refuse(TWCC_BADPROTOCOL);
}

// Writes the next strip of the current page into the caller's buffer and reports its geometry.
// Progress is kept in rowOut, so a refused call changes nothing and can be repeated with another
// buffer.
uint16_t MemXfer(TW_IMAGEMEMXFER* mx)
{
    const TPageScript& p = gFake->pages[gFake->page];
    const uint32_t length = mx->Memory.Length;
    gFake->log.push_back("MEM " + std::to_string(length));
    // The two switches together refuse every size: one turns down all lengths but the preferred
    // one, the other turns down that one as well.
    if ((gFake->rejectOtherBuffers && length != gFake->preferred) || (gFake->rejectPreferred && length == gFake->preferred))
        return Refuse(TWCC_BADVALUE);
    if (p.failCondition != 0)
        return Refuse(p.failCondition);
    const uint32_t columns = static_cast<uint32_t>(p.width) + p.extraColumns;
    // Rows are rounded up to whole bytes: 8 pixels of 1 bit take 1 byte, 8 gray pixels take 8, and
    // 5 extra columns make 13.
    const uint32_t bytesPerRow = (columns * static_cast<uint32_t>(p.bitsPerPixel) + 7) / 8;
    const uint32_t total = static_cast<uint32_t>(p.rows) + p.extraRows;
    // A strip holds no more than the scripted strip height, the rows still left and the rows that
    // fit into the buffer. A page of 4 + 3 rows in strips of 2 comes as 2, 2, 2 and 1. The page
    // needs at least one column here, since the buffer length is divided by the row size.
    const uint32_t rows = std::min({p.rowsPerStrip, total - gFake->rowOut, length / bytesPerRow});
    auto* out = static_cast<uint8_t*>(mx->Memory.TheMem);
    for (uint32_t r = 0; r < rows; ++r) {
        const auto y = static_cast<int32_t>(gFake->rowOut + r);
        for (uint32_t b = 0; b < bytesPerRow; ++b)
            out[r * bytesPerRow + b] = Sample(static_cast<int32_t>(b), y);
    }
    mx->Compression = 0;
    mx->BytesPerRow = bytesPerRow;
    mx->Columns = columns;
    mx->Rows = rows;
    mx->XOffset = 0;
    // With firstY at 100 the strips of a page are announced at 100 and 102, although they are its
    // rows 0 and 2.
    mx->YOffset = p.firstY + gFake->rowOut;
    // The subtraction is capped at the strip's own size, so the unsigned count stops at 0 instead
    // of wrapping around. Rows still claims the full strip: four rows of 8 bytes with 3 missing
    // report 4 rows but 29 bytes.
    mx->BytesWritten = rows * bytesPerRow - std::min(rows * bytesPerRow, p.shortBytes);
    gFake->rowOut += rows;
    // The strip that brings the last row is itself answered with "done"; no empty strip follows
    // it.
    return gFake->rowOut >= total ? TWRC_XFERDONE : TWRC_SUCCESS;
}

// The one entry for all calls. The status comes first because it can be asked of the manager and
// of a source alike; after it, a null destination means the manager and anything else the opened
// source.
uint16_t FakeEntry(TW_IDENTITY*, TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg, TW_MEMREF data)
{
    TFake& f = *gFake;
    if (dat == DAT_STATUS) {
        static_cast<TW_STATUS*>(data)->ConditionCode = f.condition;
        f.condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (dest == nullptr) {
        // For MSG_OPENDSM the data points to the parent handle, which is taken as a message queue.
        // Closing the manager succeeds and leaves the pointer in place.
        if (dat == DAT_PARENT) {
            if (msg == MSG_OPENDSM)
                f.parent = static_cast<TIETWMessageQueue*>(*static_cast<TW_HANDLE*>(data));
            return TWRC_SUCCESS;
        }
        auto* id = static_cast<TW_IDENTITY*>(data);
        switch (msg) {
        // The first request only rewinds the list and then shares the code below. An empty list
        // therefore ends at once, and failGetNext does not touch the first source.
        case MSG_GETFIRST: f.nextId = 0; [[fallthrough]];
        case MSG_GETNEXT:
            if (msg == MSG_GETNEXT && f.failGetNext)
                return Refuse(TWCC_BUMMER);
            if (f.nextId >= f.names.size())
                return TWRC_ENDOFLIST;
            id->Id = static_cast<uint32_t>(f.nextId + 1);
            // The index moves on here, after Id was taken from it, so ids run from 1 while names
            // are indexed from 0.
            std::strncpy(id->ProductName, f.names[f.nextId++].c_str(), 33);
            return TWRC_SUCCESS;
        case MSG_OPENDS: ++f.opens; f.log.push_back(std::string("OPEN ") + id->ProductName); return TWRC_SUCCESS;
        case MSG_CLOSEDS: return TWRC_SUCCESS;
        default: return Refuse(TWCC_BADPROTOCOL);
        }
    }
    if (dat == DAT_EVENT) {
        auto* event = static_cast<TW_EVENT*>(data);
        const auto* m = static_cast<const TIETWMsg*>(event->pEvent);
        // The TWAIN message travels in lParam of the posted window message. Other messages are
        // answered as not belonging to the source, which leaves them to the caller's own dispatch.
        event->TWMessage = m->message == IETW_WM_SOURCE ? static_cast<uint16_t>(m->lParam) : MSG_NULL;
        return m->message == IETW_WM_SOURCE ? TWRC_DSEVENT : TWRC_NOTDSEVENT;
    }
    if (dat == DAT_CAPABILITY)
        return Capability(msg, static_cast<TW_CAPABILITY*>(data));
    if (dat == DAT_USERINTERFACE) {
        // Enabling returns at once and the answer arrives through the queue, as with a real
        // source. With no pages scripted the source asks to be closed instead of announcing a
        // transfer.
        if (msg == MSG_ENABLEDS)
            f.parent->Post(TIETWMsg{IETW_WM_SOURCE, 1, f.pages.empty() ? MSG_CLOSEDSREQ : MSG_XFERREADY});
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IMAGEINFO) {
        const TPageScript& p = f.pages[f.page];
        auto* info = static_cast<TW_IMAGEINFO*>(data);
        *info = TW_IMAGEINFO{};
        // The two resolutions differ, so a mix-up of the axes is visible in the parameters checked
        // later.
        info->XResolution = IETW_DoubleToFix32(150);
        info->YResolution = IETW_DoubleToFix32(75);
        info->ImageWidth = p.width;
        // A page of unknown length says -1 until its last row is out and gives the real row count
        // after that, so the caller has to ask again once the transfer is done.
        info->ImageLength = p.length < 0 && f.rowOut >= uint32_t(p.rows) ? p.rows : p.length;
        info->BitsPerPixel = p.bitsPerPixel;
        info->PixelType = p.pixelType;
        info->Planar = p.planar;
        info->Compression = p.compression;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_SETUPMEMXFER) {
        auto* setup = static_cast<TW_SETUPMEMXFER*>(data);
        setup->MinBufSize = 1;
        setup->MaxBufSize = 1 << 24;
        // The limits are wide, so a caller may try a size of its own before it falls back to the
        // preferred one.
        setup->Preferred = f.preferred;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IMAGEMEMXFER)
        return MemXfer(static_cast<TW_IMAGEMEMXFER*>(data));
    if (dat == DAT_IMAGENATIVEXFER) {
        f.log.push_back("NATIVE");
        // One gray 2 x 1 bitmap, whatever the page.
        const uint8_t dib[40 + 1024 + 4] = {40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0};
        // The block is a 40-byte header, 256 palette entries of 4 bytes and one row of 2 pixels
        // padded to 4 bytes. The handle goes out through data, and the fake keeps no copy of it.
        TW_HANDLE h = IETW_GlobalAlloc(sizeof dib);
        std::memcpy(h, dib, sizeof dib);
        *static_cast<TW_HANDLE*>(data) = h;
        return TWRC_XFERDONE;
    }
    if (dat == DAT_PENDINGXFERS) {
        auto* pending = static_cast<TW_PENDINGXFERS*>(data);
        f.log.push_back(msg == MSG_ENDXFER ? "ENDXFER" : "RESET");
        if (msg == MSG_RESET) {
            // Putting page past the end records that the remaining pages were dropped, which the
            // feeder test looks for.
            f.page = f.pages.size();
            pending->Count = 0;
        } else {
            ++f.page;
            f.rowOut = 0;
            // The number of pages still waiting: after the first of three, 3 - 1 = 2. The cap
            // keeps the difference from going below zero when page is already past the end.
            pending->Count = static_cast<uint16_t>(f.pages.size() - std::min(f.page, f.pages.size()));
        }
        // Without this message a caller waiting in its message loop would not learn that the
        // feeder is empty.
        if (pending->Count == 0)
            f.parent->Post(TIETWMsg{IETW_WM_SOURCE, 1, MSG_CLOSEDSREQ});
        return TWRC_SUCCESS;
    }
    (void)dg;
    return Refuse(TWCC_BADPROTOCOL);
}

// Puts the fake in place of the source manager for one test. Each test gets a fixture of its own
// and with it a fresh TFake, so scripts do not leak from one test to the next.
class Protocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the entry point is installed, since FakeEntry uses the pointer on its first
        // line.
        gFake = &fake;
        previous_ = twain::IETW_SourceManager();
        twain::IETW_SetSourceManager(FakeEntry);
    }
    void TearDown() override
    {
        // The scanner layer the other tests scan through is put back.
        twain::IETW_SetSourceManager(previous_);
        gFake = nullptr;
    }
    TIETWDSMEntry previous_ = nullptr;
    // The scanner binding over the fake source manager.
    static TIEPlatformServicesPtr Binding()
    {
        // Only the three scanner calls that these tests reach through TIETWainParams are bound.
        // Acquisition is called directly in the tests and needs no binding.
        auto services = std::make_shared<TIEPlatformServices>();
        services->TWain.GetCapabilities = [](TIETWainParams& p, void* r, void* parent, TIETWainSession* s) {
            return twain::IETW_GetCapabilities(&p, static_cast<TIETWainCapabilities*>(r), false, parent, s);
        };
        services->TWain.GetSourceList = [](std::vector<std::vector<uint8_t>>& l, TIETWainSession* s, void* parent) {
            return twain::IETW_GetSourceList(l, s, parent);
        };
        services->TWain.FreeResources = [](TIETWainSession* s, void* parent) { twain::IETW_FreeResources(s, parent); };
        return services;
    }
    // Source list read, capabilities read, buffered transfer asked for.
    void Ready(TIETWainParams& tw)
    {
        // The log is cleared last, so that it holds only what the acquisition itself sends.
        tw.FillSourceList();
        tw.FillCapabilities();
        tw.SetBufferedTransfer(true);
        fake.log.clear();
    }
    TFake fake;
};

// ---- Tests ----

TEST(ScannerProtocol, FixedPointValuesConvert)
{
    struct Case {
        double value;
        int16_t whole;
        // The value is whole + frac / 65536 with frac never negative, so whole rounds down: -1.5
        // is -2 + 32768 / 65536, and -0.25 is -1 + 49152 / 65536.
        uint16_t frac;
    } const cases[] = {
        {1.5, 1, 0x8000}, {-1.5, -2, 0x8000}, {300, 300, 0}, {-0.25, -1, 0xC000},
        {1.0 / 131072, 0, 1},  // half a step rounds away from zero
        {40000, 0, 0},          // beyond the 32-bit scaled range: 0
        {NAN, 0, 0},
    };
    for (const Case& k : cases) {
        const TW_FIX32 f = IETW_DoubleToFix32(k.value);
        EXPECT_EQ(f.Whole, k.whole) << k.value;
        EXPECT_EQ(f.Frac, k.frac) << k.value;
    }
    // Values such as 2.2 have no exact 16-bit fraction, so the way there and back is held to one
    // step of 1/65536.
    for (double v : {0.0, 2.2, -7.125, 1200.0, 25.4})
        EXPECT_NEAR(IETW_Fix32ToDouble(IETW_DoubleToFix32(v)), v, 1.0 / 65536) << v;
}

TEST_F(Protocol, CapabilitiesAreReadFromEveryKindOfContainer)
{
    // Index 1 marks the second item, so the current resolution has to come out as 200.
    fake.caps[ICAP_XRESOLUTION] = {TWON_ENUMERATION, TWTY_FIX32, {100, 200, 300}, 1};
    fake.caps[ICAP_YRESOLUTION] = {TWON_ONEVALUE, TWTY_FIX32, {-1}};
    fake.caps[ICAP_YSCALING] = {TWON_RANGE, TWTY_FIX32, {0.5, 4, 0.25, 1.5}};
    // An array has no current item; only its three items are checked below.
    fake.caps[ICAP_PIXELTYPE] = {TWON_ARRAY, TWTY_UINT16, {0, 1, 2}};
    fake.caps[ICAP_BITDEPTH] = {TWON_ENUMERATION, TWTY_UINT16, {}};
    fake.caps[ICAP_CONTRAST] = {TWON_ENUMERATION, TWTY_FIX32, {1, 2}, 0, 1000};  // claims more than it holds
    fake.caps[ICAP_BRIGHTNESS] = {TWON_ENUMERATION, TWTY_FIX32, {}};
    fake.caps[ICAP_GAMMA] = {TWON_ONEVALUE, TWTY_FIX32, {1.8}};
    fake.caps[ICAP_PHYSICALWIDTH] = {TWON_ENUMERATION, TWTY_FIX32, {8.5}};  // not one value: refused
    fake.caps[CAP_FEEDERENABLED] = {TWON_ONEVALUE, TWTY_BOOL, {1}};
    fake.caps[CAP_DUPLEX] = {TWON_ONEVALUE, TWTY_UINT16, {2}};
    // The filter is held one higher than on the wire: 0 is read as 1 here, and the writing test
    // turns a requested 3 into 2.
    fake.caps[ICAP_FILTER] = {TWON_ONEVALUE, TWTY_UINT16, {0}};
    fake.caps[ICAP_AUTODISCARDBLANKPAGES] = {TWON_ONEVALUE, TWTY_INT32, {-1}};
    TIETWainParams tw(nullptr, false, Binding());
    tw.FillSourceList();
    ASSERT_TRUE(tw.ReadCapabilities());
    const TIETWainCapabilities& c = tw.Capabilities;
    ASSERT_EQ(c.XResolution.Count(), 3);
    EXPECT_EQ(c.XResolution.GetItem(2), 300.0);
    EXPECT_EQ(c.XResolution.Current(), 200.0);
    ASSERT_EQ(c.YResolution.Count(), 1);
    EXPECT_EQ(c.YResolution.Current(), 300.0);  // a negative single resolution
    EXPECT_EQ(c.XScaling.Count(), 1);           // refused: 1.0
    EXPECT_EQ(c.XScaling.GetItem(0), 1.0);
    EXPECT_EQ(c.YScaling.MinValue(), 0.5);
    EXPECT_EQ(c.YScaling.MaxValue(), 4.0);
    EXPECT_EQ(c.YScaling.StepValue(), 0.25);
    EXPECT_EQ(c.YScaling.Current(), 1.5);
    ASSERT_EQ(c.PixelType.Count(), 3);
    EXPECT_EQ(c.PixelType.GetItem(2), 2);
    EXPECT_EQ(c.BitDepth.Count(), 0);
    // A count of 1000 over two items makes the whole list unusable: it stays empty instead of
    // keeping the two items.
    EXPECT_EQ(c.Contrast.Count(), 0);
    EXPECT_NEAR(c.Gamma, 1.8, 1.0 / 65536);
    EXPECT_EQ(c.PhysicalWidth, 0.0);
    EXPECT_TRUE(c.FeederEnabled);
    EXPECT_TRUE(c.DuplexSupported);
    EXPECT_EQ(c.Filter, 1);
    EXPECT_EQ(c.AutoDiscardBlankPages, -1);
    // Highlight and orientation are not scripted, so these two lines check what is left when the
    // source refuses: -1 and a single entry.
    EXPECT_EQ(c.Highlight, -1.0);
    EXPECT_EQ(c.Orientation.Count(), 1);
    // Reading must not mark a list as changed, or values that came from the source would look like
    // requests of the user.
    for (const TIEList* list : {static_cast<const TIEList*>(&c.XResolution), static_cast<const TIEList*>(&c.PixelType)})
        EXPECT_EQ(list->Changed, 0);
    EXPECT_EQ(tw.LastError, 0) << "refused capabilities are no error";
}

TEST_F(Protocol, RequestedValuesAreWrittenInTheirOrderWithTheTransferSettled)
{
    // Each of these gets a plain container so that its SET is accepted; a capability without an
    // entry would be refused.
    for (uint16_t cap : {ICAP_PIXELTYPE, ICAP_BITDEPTH, ICAP_UNITS, ICAP_AUTOBRIGHT, ICAP_BRIGHTNESS, ICAP_UNDEFINEDIMAGESIZE,
                         ICAP_CONTRAST, ICAP_FILTER, ICAP_THRESHOLD, ICAP_ROTATION, ICAP_COMPRESSION, ICAP_XRESOLUTION,
                         ICAP_YRESOLUTION, ICAP_XSCALING, ICAP_YSCALING, ICAP_PLANARCHUNKY, CAP_FEEDERENABLED,
                         CAP_AUTOFEED, ICAP_AUTOMATICDESKEW, ICAP_AUTOMATICBORDERDETECTION, ICAP_AUTOMATICROTATE,
                         ICAP_AUTODISCARDBLANKPAGES, ICAP_HIGHLIGHT, ICAP_SHADOW, ICAP_SUPPORTEDSIZES, ICAP_ORIENTATION,
                         CAP_INDICATORS, CAP_DUPLEXENABLED})
        fake.caps[cap] = {TWON_ONEVALUE, TWTY_UINT16, {0}};
    fake.caps[ICAP_UNITS] = {TWON_ENUMERATION, TWTY_UINT16, {0, 1}, 1};  // centimetres: made inches
    fake.caps[ICAP_PLANARCHUNKY] = {TWON_ONEVALUE, TWTY_UINT16, {1}};
    fake.caps[ICAP_XFERMECH] = {TWON_ENUMERATION, TWTY_UINT16, {0, 1, 2}};

    struct Case {
        const char* what;
        bool memoryOffered, memoryTaken, pixelTypeRefused;
        int32_t expectedMode;
    } const cases[] = {
        {"memory offered and taken", true, true, false, twain::IETW_XFER_BUFFERED},
        {"memory not offered", false, true, false, twain::IETW_XFER_NATIVE},
        {"memory refused", true, false, false, twain::IETW_XFER_NATIVE},
        {"pixel type refused", true, true, true, twain::IETW_XFER_NATIVE},
    };
    for (const Case& k : cases) {
        fake.caps[ICAP_XFERMECH].values = k.memoryOffered ? std::vector<double>{0, 1, 2} : std::vector<double>{0, 1};
        fake.caps[ICAP_XFERMECH].refuseSet = !k.memoryTaken;
        fake.caps[ICAP_PIXELTYPE].refuseGet = k.pixelTypeRefused;
        // The mechanism accepted in the case before would otherwise still be the current one.
        fake.xfermech = TWSX_NATIVE;
        TIETWainParams tw(nullptr, false, Binding());
        TIETWainCapabilities& r = tw.Capabilities;
        r.PixelType.SetCurrent(5);  // CMYK: asked as colour
        r.BitDepth.SetCurrent(24);
        r.AutoBright = true;
        r.Brightness.SetCurrent(10);
        r.UndefinedImageSize = true;
        // Contrast and threshold are requested through Add and SetMinValue instead of SetCurrent,
        // and have to be written all the same.
        r.Contrast.Add(1);
        r.Filter = 3;
        r.Threshold.SetMinValue(0);
        r.Rotation.SetCurrent(90);
        r.XResolution.SetCurrent(300);
        r.YResolution.SetCurrent(300);
        r.XScaling.SetCurrent(1);
        r.YScaling.SetCurrent(1);
        r.FeederEnabled = true;
        r.AutoFeed = r.AutoDeskew = r.AutoBorderDetection = r.AutoRotate = true;
        r.AutoDiscardBlankPages = 0;
        r.Highlight = 250;
        r.Shadow = 5;
        r.StandardSize.SetCurrent(1);
        r.Orientation.SetCurrent(1);
        r.DuplexSupported = true;
        r.DuplexEnabled = true;
        r.AcquireFrameEnabled = false;

        // The context is filled by hand, as if a source had been opened: state 4 is the TWAIN
        // state in which capabilities may be set. No session is needed, and the log holds nothing
        // but SET lines.
        twain::TIETWainContext c;
        c.Entry = FakeEntry;
        c.State = 4;
        c.Params = &tw;
        c.TransferMode = twain::IETW_XFER_BUFFERED;
        fake.log.clear();
        // Still true when the memory transfer or the pixel type is refused; those cases show only
        // in the transfer mode.
        EXPECT_TRUE(twain::IETW_SetCapabilities(c));
        EXPECT_EQ(c.TransferMode, k.expectedMode) << k.what;
        std::vector<std::string> order;
        for (const std::string& line : fake.log)
            order.push_back(line.substr(4, 4));
        // Units appear as inches, the planar source becomes chunky only for a good pixel type.
        std::vector<std::string> expected = {"0101", "112b", "0102", "1100", "1101", "1147", "1103", "1106", "1123",
                                             "1121", "111f", "0100", "1118", "1119", "1124", "1125"};
        if (!k.pixelTypeRefused)
            expected.push_back("111e");
        // A refused mechanism is still attempted and logged, but one that is not offered is not
        // even tried.
        if (k.memoryOffered && !k.pixelTypeRefused)
            expected.push_back("0103");
        for (const char* id : {"1002", "1007", "1151", "1150", "1152", "1134", "110a", "1113", "1122", "1110", "100b",
                               "1013"})
            expected.push_back(id);
        // The first entry is the pixel type, which is not written when the source would not report
        // it.
        if (k.pixelTypeRefused)
            expected.erase(expected.begin());
        EXPECT_EQ(order, expected) << k.what;
        if (!k.pixelTypeRefused) {
            EXPECT_EQ(fake.log.front(), "SET 0101 one 2") << k.what;
        }
        EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "SET 0102 one 0"), fake.log.end()) << k.what;
        EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "SET 1106 one 2"), fake.log.end()) << "filter - 1";
    }
}

TEST_F(Protocol, BuffersAreRetriedAtThePreferredSize)
{
    fake.caps[ICAP_XFERMECH] = {TWON_ENUMERATION, TWTY_UINT16, {0, 2}};
    fake.caps[ICAP_PIXELTYPE] = {TWON_ENUMERATION, TWTY_UINT16, {1}};
    for (bool rejectPreferred : {false, true}) {
        fake.pages = {TPageScript{}};
        // The previous round used up its page, so the script is rewound before the next one.
        fake.page = fake.rowOut = 0;
        fake.preferred = 20000;
        fake.rejectOtherBuffers = true;
        fake.rejectPreferred = rejectPreferred;
        TIETWainParams tw(nullptr, false, Binding());
        Ready(tw);
        TIEBitmap bitmap;
        const bool ok = twain::IETW_Acquire(&bitmap, false, &tw, true, nullptr, &tw.Session, nullptr, nullptr, {});
        EXPECT_EQ(ok, !rejectPreferred);
        ASSERT_GE(fake.log.size(), 2u);
        const auto first = std::find(fake.log.begin(), fake.log.end(), "MEM 1048576");
        ASSERT_NE(first, fake.log.end());
        // The retry has to follow the first attempt directly, with the size that the source named
        // in its setup.
        EXPECT_EQ(*(first + 1), "MEM 20000");
        if (!rejectPreferred) {
            EXPECT_EQ(bitmap.PixelFormat(), ie8gray);
            // The last pixel of the last row is right only if the retry started at the first strip
            // and lost none.
            EXPECT_EQ(static_cast<const uint8_t*>(bitmap.Scanline(3))[7], Sample(7, 3));
        } else {
            // The text belongs to the bad-value condition, so the reason was fetched after the
            // second refusal.
            EXPECT_EQ(tw.LastErrorText, "Data parameter out of supported range.");
        }
    }
}

TEST_F(Protocol, StripsThatDoNotFitAreCutAndUnknownLengthsCollected)
{
    fake.caps[ICAP_XFERMECH] = {TWON_ENUMERATION, TWTY_UINT16, {0, 2}};
    fake.caps[ICAP_PIXELTYPE] = {TWON_ENUMERATION, TWTY_UINT16, {1}};
    struct Case {
        const char* what;
        TPageScript page;
        bool transferred;
        int32_t height;  // of the result
        // Rows counted from the top whose last pixel is compared. With 3 bytes missing from a
        // strip of 32, only three of its four rows are complete, although the height stays 4.
        int32_t filledRows;
    } const cases[] = {
        {"strips wider and longer than the image", [] { TPageScript p; p.extraColumns = 5; p.extraRows = 3; return p; }(),
         true, 4, 4},
        {"length told at the end", [] { TPageScript p; p.length = -1; p.rows = 6; p.rowsPerStrip = 4; return p; }(),
         true, 6, 6},
        {"kept strip shorter than its rows", [] { TPageScript p; p.length = -1; p.rows = 4; p.rowsPerStrip = 4; p.shortBytes = 3; return p; }(),
         true, 4, 3},
        {"empty image", [] { TPageScript p; p.width = 0; return p; }(), false, 0, 0},
        {"planar: native transfer", [] { TPageScript p; p.planar = 1; return p; }(), true, 1, 0},
    };
    for (const Case& k : cases) {
        fake.pages = {k.page};
        fake.page = fake.rowOut = 0;
        TIETWainParams tw(nullptr, false, Binding());
        Ready(tw);
        TIEBitmap bitmap;
        // A 1 x 1 bitmap goes in, so the sizes checked below can only come from the transfer.
        bitmap.Allocate(1, 1, ie8gray);
        static_cast<uint8_t*>(bitmap.Scanline(0))[0] = 0;
        const bool ok = twain::IETW_Acquire(&bitmap, false, &tw, true, nullptr, &tw.Session, nullptr, nullptr, {});
        EXPECT_EQ(ok, k.transferred) << k.what;
        if (!k.transferred)
            continue;
        // The native bitmap has its own size and content, so only the route is checked for this
        // case.
        if (k.page.planar) {
            EXPECT_NE(std::find(fake.log.begin(), fake.log.end(), "NATIVE"), fake.log.end()) << k.what;
            continue;
        }
        ASSERT_EQ(bitmap.Height(), k.height) << k.what;
        ASSERT_EQ(bitmap.Width(), 8) << k.what;
        // Rows past the data stay as allocated (unread, so nothing is checked there).
        for (int y = 0; y < k.filledRows; ++y)
            EXPECT_EQ(static_cast<const uint8_t*>(bitmap.Scanline(y))[7], Sample(7, y)) << k.what << " row " << y;
    }
}

TEST_F(Protocol, PagesComeToTheCallbackUntilTheFeederStops)
{
    fake.caps[ICAP_XFERMECH] = {TWON_ENUMERATION, TWTY_UINT16, {0, 2}};
    fake.caps[ICAP_PIXELTYPE] = {TWON_ENUMERATION, TWTY_UINT16, {0, 1}};
    TPageScript gray;
    gray.firstY = 100;  // strips counted from the sheet, not from the page
    TPageScript lineArt;
    lineArt.bitsPerPixel = 1;
    lineArt.pixelType = TWPT_BW;
    TPageScript jammed;
    jammed.failCondition = TWCC_PAPERJAM;
    struct Case {
        const char* what;
        std::vector<TPageScript> pages;
        bool vanilla;
        size_t delivered;
    } const cases[] = {
        {"three pages", {gray, gray, gray}, false, 3},
        {"line art of a vanilla source is turned", {lineArt}, true, 1},
        {"a jam after two pages", {gray, gray, jammed, gray}, false, 2},
    };
    for (const Case& k : cases) {
        fake.pages = k.pages;
        fake.page = fake.rowOut = 0;
        fake.vanillaOnly = k.vanilla;
        // The flavor is stored in the fake and can be changed by a SET, so each case sets it anew.
        fake.flavor = k.vanilla ? TWPF_VANILLA : TWPF_CHOCOLATE;
        TIETWainParams tw(nullptr, true, Binding());
        Ready(tw);
        std::vector<std::unique_ptr<TIEBitmap>> got;
        // The objects are held by pointer because their addresses are handed out: a growing vector
        // moves the pointers, while the objects stay where they are.
        std::vector<std::unique_ptr<TIOParamsVals>> params;
        const bool ok = twain::IETW_Acquire(
            nullptr, true, &tw, true, nullptr, &tw.Session, nullptr, nullptr, [&](TIEBitmap* page, TIOParamsVals*& p) {
                got.push_back(std::make_unique<TIEBitmap>());
                // The page is copied, so the checks after the acquisition do not depend on how
                // long the callback's bitmap lives.
                got.back()->Assign(page);
                params.push_back(std::make_unique<TIOParamsVals>());
                // Hands the acquisition a parameter object to fill. The test keeps the ownership,
                // and the values are read only after the call has returned.
                p = params.back().get();
            });
        // A jam after delivered pages still counts as success; the error is left in the text
        // checked below.
        EXPECT_TRUE(ok) << k.what;
        ASSERT_EQ(got.size(), k.delivered) << k.what;
        for (size_t i = 0; i < got.size(); ++i) {
            TIEBitmap& b = *got[i];
            const auto* top = static_cast<const uint8_t*>(b.Scanline(0));
            if (k.vanilla) {
                ASSERT_EQ(b.PixelFormat(), ie1bit);
                // Sample(0, 0) is 1, so the turned byte is 254.
                EXPECT_EQ(top[0], static_cast<uint8_t>(~Sample(0, 0))) << k.what;
            } else {
                EXPECT_EQ(top[5], Sample(5, 0)) << k.what << " page " << i << " starts at its top";
            }
            // These are the two resolutions of the image info, each kept on its own axis.
            EXPECT_EQ(params[i]->DPIX, 150);
            EXPECT_EQ(params[i]->DPIY, 75);
            EXPECT_EQ(params[i]->HEIGHT, 4);
        }
        if (k.delivered == 2) {
            EXPECT_EQ(tw.LastErrorText, "Transfer failed because of a feeder error");
        }
        // The busy flag has to be released after a jam too, or the next operation would be
        // refused.
        EXPECT_FALSE(IETWBusy);
    }
}

TEST_F(Protocol, OneImageFromAFeederDropsTheRest)
{
    fake.caps[ICAP_XFERMECH] = {TWON_ENUMERATION, TWTY_UINT16, {0, 2}};
    fake.caps[ICAP_PIXELTYPE] = {TWON_ENUMERATION, TWTY_UINT16, {1}};
    fake.pages = {TPageScript{}, TPageScript{}, TPageScript{}};
    TIETWainParams tw(nullptr, false, Binding());
    Ready(tw);
    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_TRUE(twain::IETW_Acquire(&bitmap, false, &tw, false, nullptr, &tw.Session, nullptr, &params, {}));
    EXPECT_EQ(bitmap.PixelFormat(), ie24BGR);  // gray becomes colour without the native switch
    EXPECT_EQ(params.WIDTH, 8);
    // A single reset drops the two waiting pages together, and its effect on page is checked next.
    EXPECT_EQ(std::count(fake.log.begin(), fake.log.end(), "RESET"), 1);
    EXPECT_EQ(fake.page, fake.pages.size());
}

TEST_F(Protocol, SessionRules)
{
    // Nameless sources are left out; a manager that keeps failing ends the list.
    fake.names = {"Scanner A", "", "Scanner C"};
    TIETWainParams tw(nullptr, false, Binding());
    ASSERT_EQ(tw.GetSourceCount(), 2);
    EXPECT_EQ(tw.GetSourceName(1), "Scanner C");
    fake.failGetNext = true;
    std::vector<std::vector<uint8_t>> list;
    TIETWainSession session;
    EXPECT_TRUE(twain::IETW_GetSourceList(list, &session, nullptr));
    // The source read before the failure is kept, and the call still counts as a success.
    EXPECT_EQ(list.size(), 1u);
    fake.failGetNext = false;
    fake.names.clear();
    // No source at all is a valid answer. The entry left in the list by the call before has to be
    // gone.
    EXPECT_TRUE(twain::IETW_GetSourceList(list, &session, nullptr));
    EXPECT_TRUE(list.empty());
    twain::IETW_FreeResources(&session, nullptr);
    EXPECT_EQ(session.ProxyWindow, nullptr);
    EXPECT_EQ(session.Library, nullptr);

    // A chosen source that is gone is reported, and no other source is opened in its place.
    fake.names = {"Scanner B"};
    fake.opens = 0;
    TIEBitmap bitmap;
    // The parameters still carry the source list read at the start, while the manager now knows
    // only "Scanner B".
    EXPECT_FALSE(twain::IETW_Acquire(&bitmap, false, &tw, false, nullptr, &tw.Session, nullptr, nullptr, {}));
    EXPECT_EQ(fake.opens, 0);
    EXPECT_EQ(tw.LastErrorText, "Source Manager unable to find the specified Source.");

    // One operation at a time; without a manager nothing happens.
    IETWBusy = true;
    EXPECT_FALSE(twain::IETW_GetSourceList(list, &session, nullptr));
    EXPECT_FALSE(twain::IETW_Acquire(&bitmap, false, &tw, false, nullptr, &tw.Session, nullptr, nullptr, {}));
    IETWBusy = false;
    twain::IETW_SetSourceManager(nullptr);
    // A new session, so that nothing kept from the earlier calls can stand in for the missing
    // manager.
    TIETWainSession fresh;
    EXPECT_FALSE(twain::IETW_GetSourceList(list, &fresh, nullptr));
    // The flag is down after the failed call as well, so a missing manager does not block later
    // operations.
    EXPECT_FALSE(IETWBusy);
}

}  // namespace
