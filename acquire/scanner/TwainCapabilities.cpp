/*
 * Moves scanner settings between the parameter record and a TWAIN source, one capability at a
 * time. Going in, a container fetched through GetCapability is checked against the size of its
 * block, and its numbers pass through double into a list or a single field. Going out, a writer
 * first probes that the capability can be read, then builds the container as plain bytes and sends
 * it. IETW_SetCapabilities runs the writers in a fixed order and settles the transfer mode.
 * IETW_GetCapabilities wraps the readers in a complete opening and closing of the source, for one
 * caller at a time.
 */
#include "acquire/scanner/TwainCapabilities.h"

#include "imaging/IELists.h"
#include "io/IEAcquireHooks.h"
#include "io/TIETWainParams.h"

#include <cstring>
#include <initializer_list>

namespace twain {

namespace {

// Where the items start in each kind of container; the bytes before them are the header that has
// to fit in the block before an item is read.
constexpr size_t kOneValueItem = offsetof(TW_ONEVALUE, Item);
constexpr size_t kEnumItems = offsetof(TW_ENUMERATION, ItemList);
constexpr size_t kArrayItems = offsetof(TW_ARRAY, ItemList);

// A container the source handed over, read only within the block it occupies.
struct TContainer {
    // Borrowed from the locked block: it is valid only until WithCapability frees the container,
    // so a reader copies out what it wants to keep.
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint16_t conType = 0;

    // U16 and U32 do no check of their own, so this has to be asked before either is called.
    bool Has(size_t bytes) const { return bytes <= size; }
    uint16_t U16(size_t at) const
    {
        uint16_t v = 0;
        // Copied bytewise because a field may lie at an address that is not aligned for its type,
        // such as the 32-bit count at offset 2.
        std::memcpy(&v, data + at, sizeof v);
        return v;
    }
    uint32_t U32(size_t at) const
    {
        uint32_t v = 0;
        std::memcpy(&v, data + at, sizeof v);
        return v;
    }
};

bool ItemAsDouble(uint16_t type, const uint8_t* p, double& value)
{
    return IETW_ReadItem(type, p, value);
}

// Reads the values of a container into a list, whatever its kind; false for a container that
// is malformed or of no known kind.
template <typename List, typename Convert>
bool ReadList(const TContainer& k, List& list, Convert convert, bool emptyEnumOk)
{
    // The item type takes the first two bytes in each kind of container handled here.
    if (!k.Has(2))
        return false;
    const uint16_t type = k.U16(0);
    const size_t itemSize = IETW_ItemSize(type);
    double v = 0;
    switch (k.conType) {
    case TWON_ONEVALUE: {
        // The item field is four bytes wide even when the type needs only two, so all four must be
        // present.
        if (!k.Has(kOneValueItem + 4) || !ItemAsDouble(type, k.data + kOneValueItem, v))
            return false;
        list.Add(convert(v));
        list.SetCurrent(convert(v));
        return true;
    }
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
        const bool isEnum = k.conType == TWON_ENUMERATION;
        const size_t first = isEnum ? kEnumItems : kArrayItems;
        // An item size of 0 marks a type without a usable width; it would also make the division
        // below a division by zero.
        if (!k.Has(first) || itemSize == 0)
            return false;
        const uint32_t count = k.U32(2);
        // Dividing the room left, rather than multiplying the count, keeps a huge count from
        // overflowing the test. With 6 bytes after the header and 2-byte items, 6 / 2 = 3, so a
        // count of 4 is refused.
        if (count > (k.size - first) / itemSize)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            // A bad item stops the reading with the earlier ones already in the list, so after
            // false the list's content means nothing.
            if (!ItemAsDouble(type, k.data + first + i * itemSize, v))
                return false;
            list.Add(convert(v));
        }
        // An array has no current index; its items would start where an enumeration keeps that
        // field.
        if (!isEnum)
            return true;
        const uint32_t current = k.U32(6);
        // An index past the end is ignored and the items are kept: with 3 items, index 2 selects
        // the last one and index 3 selects none.
        if (current < count)
            list.SetCurrent(list.GetItem(static_cast<int32_t>(current)));
        // Whether an enumeration without items counts as read is the caller's choice:
        // GetUINT16asInteger accepts it, GetFix32asDouble does not.
        return count >= 1 || emptyEnumOk;
    }
    case TWON_RANGE: {
        if (!k.Has(sizeof(TW_RANGE)))
            return false;
        double lo = 0, hi = 0, step = 0, cur = 0;
        uint8_t item[4];
        // Each bound occupies a 32-bit slot whatever the item type, so the slot is copied whole
        // and then decoded by type.
        auto field = [&](size_t at, double& out) {
            const uint32_t bits = k.U32(at);
            std::memcpy(item, &bits, 4);
            return ItemAsDouble(type, item, out);
        };
        if (!field(offsetof(TW_RANGE, MinValue), lo) || !field(offsetof(TW_RANGE, MaxValue), hi) ||
            !field(offsetof(TW_RANGE, StepSize), step) || !field(offsetof(TW_RANGE, CurrentValue), cur))
            return false;
        // A range adds no items: the list keeps a count of 0 and only its bounds, step and current
        // value are set. Offers depends on this to tell a range from a list of values.
        list.SetMinValue(convert(lo));
        list.SetMaxValue(convert(hi));
        list.SetStepValue(convert(step));
        list.SetCurrent(convert(cur));
        return true;
    }
    default: return false;
    }
}

// A one-value container's item bytes; false for any other container.
bool ReadOne(const TContainer& k, uint16_t& type, const uint8_t*& item)
{
    if (k.conType != TWON_ONEVALUE || !k.Has(kOneValueItem + 4))
        return false;
    type = k.U16(0);
    item = k.data + kOneValueItem;
    return true;
}

// Fetches the container, lets the reader look at it and frees it whatever the reader answers.
// False means either that the source refused or that the reader did not accept the container.
template <typename Reader>
bool WithCapability(TIETWainContext& c, uint16_t id, Reader reader)
{
    uint16_t conType = 0;
    TW_HANDLE h = GetCapability(c, id, &conType);
    if (h == nullptr)
        return false;
    TContainer k{static_cast<const uint8_t*>(IETW_GlobalLock(h)), IETW_GlobalSize(h), conType};
    const bool ok = reader(k);
    IETW_GlobalFree(h);
    return ok;
}

// Sends one container built in a fresh zero-filled block; true when the source took it.
bool SendContainer(TIETWainContext& c, uint16_t id, uint16_t conType, const std::vector<uint8_t>& bytes)
{
    TW_CAPABILITY cap{};
    cap.Cap = id;
    cap.ConType = conType;
    cap.hContainer = IETW_GlobalAlloc(bytes.size());
    if (cap.hContainer == nullptr)
        return false;
    std::memcpy(IETW_GlobalLock(cap.hContainer), bytes.data(), bytes.size());
    // Only TWRC_SUCCESS counts as taken. The block stays ours after the call, so it is freed on
    // both outcomes.
    const bool ok = IETW_DSCall(c, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    IETW_GlobalFree(cap.hContainer);
    return ok;
}

// Writes a value at a byte offset and grows the block with zeros when it is too short. Copying
// bytes makes the offset independent of the type's alignment.
template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t at, T value)
{
    if (bytes.size() < at + sizeof value)
        bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Builds a one-value container. The block starts zeroed, so a 2-byte item leaves the other two
// bytes of its slot at 0; an item may be at most as wide as the slot.
std::vector<uint8_t> OneValue(uint16_t type, const void* item, size_t itemSize)
{
    std::vector<uint8_t> bytes(sizeof(TW_ONEVALUE), 0);
    Put(bytes, 0, type);
    std::memcpy(bytes.data() + kOneValueItem, item, itemSize);
    return bytes;
}

// Builds an enumeration of count items packed one after the other: three 2-byte items take the
// header plus 6 bytes. The offsets 2, 6 and 10 assume no padding after the 16-bit type.
std::vector<uint8_t> Enumeration(uint16_t type, uint32_t count, uint32_t current, const void* items, size_t itemSize)
{
    std::vector<uint8_t> bytes(kEnumItems + count * itemSize, 0);
    Put(bytes, 0, type);
    Put(bytes, 2, count);
    Put(bytes, 6, current);
    // The default index is the first item, whatever the current one is.
    Put<uint32_t>(bytes, 10, 0);
    if (count > 0)
        std::memcpy(bytes.data() + kEnumItems, items, count * itemSize);
    return bytes;
}

// Probes the capability first: a source that refuses to read it is not written.
bool Probe(TIETWainContext& c, uint16_t id)
{
    TW_HANDLE h = GetCapability(c, id);
    if (h == nullptr)
        return false;
    // Only the fact that the source answered matters, so the container is released unread.
    IETW_GlobalFree(h);
    return true;
}

// Names for the trace log only. A capability added to IETW_SetCapabilities needs a case here too,
// or its step is logged as "?".
const char* CapabilityName(uint16_t id)
{
    switch (id) {
    case ICAP_PIXELTYPE: return "ICAP_PIXELTYPE";
    case ICAP_BITDEPTH: return "ICAP_BITDEPTH";
    case ICAP_UNITS: return "ICAP_UNITS";
    case ICAP_AUTOBRIGHT: return "ICAP_AUTOBRIGHT";
    case ICAP_BRIGHTNESS: return "ICAP_BRIGHTNESS";
    case ICAP_UNDEFINEDIMAGESIZE: return "ICAP_UNDEFINEDIMAGESIZE";
    case ICAP_CONTRAST: return "ICAP_CONTRAST";
    case ICAP_FILTER: return "ICAP_FILTER";
    case ICAP_THRESHOLD: return "ICAP_THRESHOLD";
    case ICAP_ROTATION: return "ICAP_ROTATION";
    case ICAP_PIXELFLAVOR: return "ICAP_PIXELFLAVOR";
    case ICAP_COMPRESSION: return "ICAP_COMPRESSION";
    case ICAP_XRESOLUTION: return "ICAP_XRESOLUTION";
    case ICAP_YRESOLUTION: return "ICAP_YRESOLUTION";
    case ICAP_XSCALING: return "ICAP_XSCALING";
    case ICAP_YSCALING: return "ICAP_YSCALING";
    case ICAP_XFERMECH: return "ICAP_XFERMECH";
    case CAP_FEEDERENABLED: return "CAP_FEEDERENABLED";
    case CAP_AUTOFEED: return "CAP_AUTOFEED";
    case ICAP_AUTOMATICDESKEW: return "ICAP_AUTOMATICDESKEW";
    case ICAP_AUTOMATICBORDERDETECTION: return "ICAP_AUTOMATICBORDERDETECTION";
    case ICAP_AUTOMATICROTATE: return "ICAP_AUTOMATICROTATE";
    case ICAP_AUTODISCARDBLANKPAGES: return "ICAP_AUTODISCARDBLANKPAGES";
    case ICAP_HIGHLIGHT: return "ICAP_HIGHLIGHT";
    case ICAP_SHADOW: return "ICAP_SHADOW";
    case ICAP_SUPPORTEDSIZES: return "ICAP_SUPPORTEDSIZES";
    case ICAP_ORIENTATION: return "ICAP_ORIENTATION";
    case CAP_INDICATORS: return "CAP_INDICATORS";
    case CAP_DUPLEXENABLED: return "CAP_DUPLEXENABLED";
    default: return "?";
    }
}

// Called before the capability is sent, so when a source hangs or crashes, the last step in the
// log names the capability it was handling.
void Step(uint16_t id)
{
    IETW_Log("IETW_SetCapabilities : %s", CapabilityName(id));
}

// Drops the fraction towards zero: 2.9 gives 2 and -1.5 gives -1.
int32_t ToInt(double v)
{
    return static_cast<int32_t>(v);
}

// The unchanged counterpart of ToInt, so that ReadList serves both kinds of list.
double ToDouble(double v)
{
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Readers

TW_HANDLE GetCapability(TIETWainContext& c, uint16_t id, uint16_t* conType)
{
    IETW_Log("GetCapability : $%.4x", id);
    TW_CAPABILITY cap{};
    cap.Cap = id;
    // Leaves the kind of container to the source; conType reports which one it chose, and ReadList
    // branches on it.
    cap.ConType = TWON_DONTCARE16;
    cap.hContainer = nullptr;
    const bool ok = IETW_DSCall(c, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap);
    if (!ok) {
        // Whatever container the source attached before it failed is released here, so a caller
        // given nullptr has nothing to free.
        IETW_GlobalFree(cap.hContainer);
        IETW_Log("GetCapability : FAILED!");
        return nullptr;
    }
    IETW_Log("GetCapability : Ok");
    if (conType != nullptr)
        *conType = cap.ConType;
    return cap.hContainer;
}

// Replaces the list with the source's values. The list is cleared first, so a refused read does
// not leave the previous values standing.
bool GetFix32asDouble(TIETWainContext& c, TIEDoubleList& list, uint16_t id)
{
    list.Clear();
    return WithCapability(c, id, [&](const TContainer& k) {
        if (!ReadList(k, list, ToDouble, false))
            return false;
        // A source that reports a negative resolution as its single value is taken to mean 300.
        // ReadList has just added exactly one item to the cleared list, so index 0 exists; a
        // resolution such as 200 passes unchanged.
        if (k.conType == TWON_ONEVALUE && (id == ICAP_XRESOLUTION || id == ICAP_YRESOLUTION) && list.Current() < 0) {
            list.SetItem(0, 300.0);
            list.SetCurrent(300.0);
        }
        return true;
    });
}

// Like GetFix32asDouble with the fraction dropped, but an enumeration without items counts as a
// successful read. The item type in the container decides the decoding, so it need not be a 16-bit
// one.
bool GetUINT16asInteger(TIETWainContext& c, TIEIntegerList& list, uint16_t id)
{
    list.Clear();
    return WithCapability(c, id, [&](const TContainer& k) { return ReadList(k, list, ToInt, true); });
}

// Accepts a one-value container only. The field is written on success alone, which lets callers
// keep or choose their own fallback.
bool GetOneFIX32asDouble(TIETWainContext& c, double& value, uint16_t id)
{
    return WithCapability(c, id, [&](const TContainer& k) {
        uint16_t type = 0;
        const uint8_t* item = nullptr;
        double v = 0;
        if (!ReadOne(k, type, item) || !ItemAsDouble(type, item, v))
            return false;
        value = v;
        return true;
    });
}

bool GetOneBool(TIETWainContext& c, bool& value, uint16_t id)
{
    return WithCapability(c, id, [&](const TContainer& k) {
        uint16_t type = 0;
        const uint8_t* item = nullptr;
        double v = 0;
        if (!ReadOne(k, type, item) || !ItemAsDouble(type, item, v))
            return false;
        // Any nonzero item counts as true, not just 1.
        value = v != 0;
        return true;
    });
}

bool GetOneUINT16(TIETWainContext& c, int32_t& value, uint16_t id)
{
    return WithCapability(c, id, [&](const TContainer& k) {
        uint16_t type = 0;
        const uint8_t* item = nullptr;
        double v = 0;
        if (!ReadOne(k, type, item) || !ItemAsDouble(type, item, v))
            return false;
        value = static_cast<int32_t>(v);
        return true;
    });
}

// The reading goes by the type stored in the container, so the 16-bit reader does not narrow the
// value: a 32-bit -1 passes through double exactly and arrives as -1.
bool GetOneINT32(TIETWainContext& c, int32_t& value, uint16_t id)
{
    return GetOneUINT16(c, value, id);
}

// Takes the text straight from the item bytes, without the numeric decoding of the other readers.
bool GetOneString(TIETWainContext& c, std::string& value, uint16_t id)
{
    return WithCapability(c, id, [&](const TContainer& k) {
        if (k.conType != TWON_ONEVALUE || !k.Has(kOneValueItem))
            return false;
        const char* text = reinterpret_cast<const char*>(k.data + kOneValueItem);
        // The length is limited to the rest of the block, so text that fills it without a
        // terminating zero is not read past its end.
        value.assign(text, strnlen(text, k.size - kOneValueItem));
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Writers

bool SetIntegerAsUINT16Capability(TIETWainContext& c, TIEIntegerList& list, uint16_t id)
{
    if (!Probe(c, id))
        return false;
    bool ok = true;
    // The values on offer are narrowed first and the current one is chosen after that. When
    // neither flag is set, nothing is sent and the successful probe alone gives true.
    if (list.Changed & ieListItemsChanged) {
        std::vector<uint16_t> items(static_cast<size_t>(list.Count()));
        for (int32_t i = 0; i < list.Count(); ++i)
            items[static_cast<size_t>(i)] = static_cast<uint16_t>(list.GetItem(i));
        const int32_t current = list.IndexOf(list.Current());
        // A current value that is not among the items gives index -1, which is sent as 0, the
        // first item.
        ok = SendContainer(c, id, TWON_ENUMERATION,
                           Enumeration(TWTY_UINT16, static_cast<uint32_t>(items.size()),
                                       static_cast<uint32_t>(current < 0 ? 0 : current), items.data(), 2));
    }
    if (list.Changed & ieListCurrentChanged) {
        const auto value = static_cast<uint16_t>(list.Current());
        ok = SendContainer(c, id, TWON_ONEVALUE, OneValue(TWTY_UINT16, &value, 2));
    }
    return ok;
}

// The fractional counterpart of SetIntegerAsUINT16Capability: values travel as 16.16 fixed point,
// and a changed range can be sent as well.
bool SetDoubleAsFIX32Capability(TIETWainContext& c, TIEDoubleList& list, uint16_t id)
{
    if (!Probe(c, id))
        return false;
    bool ok = true;
    if (list.Changed & ieListItemsChanged) {
        std::vector<TW_FIX32> items(static_cast<size_t>(list.Count()));
        for (int32_t i = 0; i < list.Count(); ++i)
            items[static_cast<size_t>(i)] = IETW_DoubleToFix32(list.GetItem(i));
        const int32_t current = list.IndexOf(list.Current());
        ok = SendContainer(c, id, TWON_ENUMERATION,
                           Enumeration(TWTY_FIX32, static_cast<uint32_t>(items.size()),
                                       static_cast<uint32_t>(current < 0 ? 0 : current), items.data(), 4));
    }
    if (list.Changed & ieListCurrentChanged) {
        const TW_FIX32 value = IETW_DoubleToFix32(list.Current());
        ok = SendContainer(c, id, TWON_ONEVALUE, OneValue(TWTY_FIX32, &value, 4));
    }
    // A range container carries the current value along with the bounds and step, so the source
    // gets all four together.
    if (list.Changed & ieListRangeChanged) {
        std::vector<uint8_t> bytes(sizeof(TW_RANGE), 0);
        Put(bytes, 0, TWTY_FIX32);
        Put(bytes, offsetof(TW_RANGE, MinValue), IETW_DoubleToFix32(list.MinValue()));
        Put(bytes, offsetof(TW_RANGE, MaxValue), IETW_DoubleToFix32(list.MaxValue()));
        Put(bytes, offsetof(TW_RANGE, StepSize), IETW_DoubleToFix32(list.StepValue()));
        Put(bytes, offsetof(TW_RANGE, CurrentValue), IETW_DoubleToFix32(list.Current()));
        ok = SendContainer(c, id, TWON_RANGE, bytes);
    }
    return ok;
}

// Sends a lone value without a list and its change flags: the caller decides whether it is wanted
// at all. The two integer writers and the boolean one below work the same way.
bool SetOneDoubleAsFIX32Capability(TIETWainContext& c, double value, uint16_t id)
{
    if (!Probe(c, id))
        return false;
    const TW_FIX32 fix = IETW_DoubleToFix32(value);
    return SendContainer(c, id, TWON_ONEVALUE, OneValue(TWTY_FIX32, &fix, 4));
}

bool SetOneUINT16Capability(TIETWainContext& c, int32_t value, uint16_t id)
{
    if (!Probe(c, id))
        return false;
    const auto v = static_cast<uint16_t>(value);
    return SendContainer(c, id, TWON_ONEVALUE, OneValue(TWTY_UINT16, &v, 2));
}

bool SetOneINT32Capability(TIETWainContext& c, int32_t value, uint16_t id)
{
    if (!Probe(c, id))
        return false;
    return SendContainer(c, id, TWON_ONEVALUE, OneValue(TWTY_INT32, &value, 4));
}

bool SetOnBoolCapability(TIETWainContext& c, bool value, uint16_t id)
{
    if (!Probe(c, id))
        return false;
    // TWAIN booleans are 16 bits wide, so the C++ bool is widened before its bytes are copied.
    const uint16_t v = value ? 1 : 0;
    return SendContainer(c, id, TWON_ONEVALUE, OneValue(TWTY_BOOL, &v, 2));
}

// Reads the frame in whatever unit the source currently uses, so MakeInches has to run first for
// the result to be inches. On failure the four outputs keep their values.
bool GetAcquireFrame(TIETWainContext& c, double& left, double& top, double& right, double& bottom)
{
    TW_IMAGELAYOUT layout{};
    if (!IETW_DSCall(c, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout))
        return false;
    left = IETW_Fix32ToDouble(layout.Frame.Left);
    top = IETW_Fix32ToDouble(layout.Frame.Top);
    right = IETW_Fix32ToDouble(layout.Frame.Right);
    bottom = IETW_Fix32ToDouble(layout.Frame.Bottom);
    return true;
}

// Sends the four edges, not a size, in the source's current unit; a frame 8.5 wide starting at 1
// has its right edge at 9.5.
bool SetAcquireFrame(TIETWainContext& c, double left, double top, double right, double bottom)
{
    TW_IMAGELAYOUT layout{};
    layout.Frame.Left = IETW_DoubleToFix32(left);
    layout.Frame.Top = IETW_DoubleToFix32(top);
    layout.Frame.Right = IETW_DoubleToFix32(right);
    layout.Frame.Bottom = IETW_DoubleToFix32(bottom);
    return IETW_DSCall(c, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
}

// ---------------------------------------------------------------------------------------------
// The negotiation

namespace {

// Resolutions and frames are measured in the source's unit, so this has to precede reading or
// writing them. A source already set to inches is not written.
void MakeInches(TIETWainContext& c)
{
    TIEIntegerList units;
    if (GetUINT16asInteger(c, units, ICAP_UNITS) && units.Current() != TWUN_INCHES) {
        // Drops any flags raised while reading, so that only the change made by SetCurrent on the
        // next line is sent and not the whole list of units.
        units.Changed = 0;
        units.SetCurrent(TWUN_INCHES);
        SetIntegerAsUINT16Capability(c, units, ICAP_UNITS);
    }
}

// Tells whether a value is among the items, is the current one, or lies within a range. With no
// items and bounds of 0 and 4, the value 2 is offered; when both bounds are 0 the list is not
// taken for a range.
bool Offers(const TIEIntegerList& list, int32_t value)
{
    if (list.IndexOf(value) >= 0 || list.Current() == value)
        return true;
    return list.Count() == 0 && list.MinValue() <= value && value <= list.MaxValue() && list.MaxValue() > 0;
}

}  // namespace

bool IETW_SetCapabilities(TIETWainContext& c)
{
    IETW_Log("IETW_SetCapabilities");
    // Without parameters nothing is requested, and the transfer mode stays as the caller set it.
    if (c.Params == nullptr)
        return true;
    TIETWainCapabilities& r = c.Params->Capabilities;

    Step(ICAP_PIXELTYPE);
    // RGB is the highest pixel type requested: a palette type, numbered 3, becomes RGB, numbered
    // 2.
    if (r.PixelType.Current() > TWPT_RGB)
        r.PixelType.SetCurrent(TWPT_RGB);
    // This result is kept, unlike most others, because planar handling and buffered transfer below
    // both require an accepted pixel type.
    bool pixelTypeOk = SetIntegerAsUINT16Capability(c, r.PixelType, ICAP_PIXELTYPE);

    // Follows the pixel type because the depths a source allows belong to its current pixel type.
    if (r.BitDepth.Changed != 0) {
        Step(ICAP_BITDEPTH);
        SetIntegerAsUINT16Capability(c, r.BitDepth, ICAP_BITDEPTH);
    }
    Step(ICAP_UNITS);
    MakeInches(c);
    if (r.AutoBright) {
        Step(ICAP_AUTOBRIGHT);
        SetOnBoolCapability(c, true, ICAP_AUTOBRIGHT);
    }
    if (r.Brightness.Changed != 0) {
        Step(ICAP_BRIGHTNESS);
        SetDoubleAsFIX32Capability(c, r.Brightness, ICAP_BRIGHTNESS);
    }
    if (r.UndefinedImageSize) {
        Step(ICAP_UNDEFINEDIMAGESIZE);
        SetOnBoolCapability(c, true, ICAP_UNDEFINEDIMAGESIZE);
    }
    if (r.Contrast.Changed != 0) {
        Step(ICAP_CONTRAST);
        SetDoubleAsFIX32Capability(c, r.Contrast, ICAP_CONTRAST);
    }
    if (r.Filter != 0) {
        Step(ICAP_FILTER);
        // The record stores the filter one higher than TWAIN does, so that 0 can mean no request:
        // a stored 1 is sent as 0.
        SetOneUINT16Capability(c, r.Filter - 1, ICAP_FILTER);
    }
    if (r.Threshold.Changed != 0) {
        Step(ICAP_THRESHOLD);
        SetDoubleAsFIX32Capability(c, r.Threshold, ICAP_THRESHOLD);
    }
    if (r.Rotation.Changed != 0) {
        Step(ICAP_ROTATION);
        SetDoubleAsFIX32Capability(c, r.Rotation, ICAP_ROTATION);
    }
    Step(ICAP_PIXELFLAVOR);
    SetOneUINT16Capability(c, TWPF_CHOCOLATE, ICAP_PIXELFLAVOR);
    int32_t flavour = TWPF_CHOCOLATE;
    // The source's answer is read back rather than assumed: one-bit images are to be inverted only
    // if it still reports vanilla after chocolate was requested. A refused read means no
    // inversion.
    c.InvertOneBit = GetOneUINT16(c, flavour, ICAP_PIXELFLAVOR) && flavour == TWPF_VANILLA;
    Step(ICAP_COMPRESSION);
    SetOneUINT16Capability(c, TWCP_NONE, ICAP_COMPRESSION);
    struct {
        TIEDoubleList* list;
        uint16_t id;
    } const scales[] = {{&r.XResolution, ICAP_XRESOLUTION},
                        {&r.YResolution, ICAP_YRESOLUTION},
                        {&r.XScaling, ICAP_XSCALING},
                        {&r.YScaling, ICAP_YSCALING}};
    for (const auto& s : scales) {
        if (s.list->Changed != 0) {
            Step(s.id);
            SetDoubleAsFIX32Capability(c, *s.list, s.id);
        }
    }
    int32_t planar = TWPC_CHUNKY;
    // Only colour data can arrive as separate planes. If the source refuses to switch to chunky,
    // pixelTypeOk turns false and a buffered transfer falls back to native below.
    if (GetOneUINT16(c, planar, ICAP_PLANARCHUNKY) && planar != TWPC_CHUNKY && pixelTypeOk &&
        r.PixelType.Current() == TWPT_RGB) {
        IETW_Log("IETW_SetCapabilities : TWPC_CHUNKY - ICAP_PLANARCHUNKY");
        pixelTypeOk = SetOneUINT16Capability(c, TWPC_CHUNKY, ICAP_PLANARCHUNKY);
    }

    Step(ICAP_XFERMECH);
    if (c.TransferMode == IETW_XFER_BUFFERED) {
        TIEIntegerList mechanisms;
        bool memory = false;
        if (pixelTypeOk && GetUINT16asInteger(c, mechanisms, ICAP_XFERMECH) && Offers(mechanisms, TWSX_MEMORY)) {
            IETW_Log("IETW_SetCapabilities : TWSX_MEMORY - ICAP_XFERMECH");
            if (SetOneUINT16Capability(c, TWSX_MEMORY, ICAP_XFERMECH)) {
                TIEIntegerList now;
                // An accepted write is not enough: the mechanism is read again, and buffered mode
                // survives only when the source really reports memory transfer.
                memory = GetUINT16asInteger(c, now, ICAP_XFERMECH) && now.Current() == TWSX_MEMORY;
            }
        }
        if (!memory)
            c.TransferMode = IETW_XFER_NATIVE;
    } else if (c.TransferMode == IETW_XFER_FILE) {
        // A source that offers file transfers is told to use one; the mode stays either way.
        TIEIntegerList mechanisms;
        if (GetUINT16asInteger(c, mechanisms, ICAP_XFERMECH) && Offers(mechanisms, TWSX_FILE))
            SetOneUINT16Capability(c, TWSX_FILE, ICAP_XFERMECH);
    } else {
        c.TransferMode = IETW_XFER_NATIVE;
    }

    Step(CAP_FEEDERENABLED);
    // Written even when false, so a feeder left on is switched off, and ahead of automatic
    // feeding, which needs the feeder enabled.
    SetOnBoolCapability(c, r.FeederEnabled, CAP_FEEDERENABLED);
    for (auto [wanted, id] : {std::pair{r.AutoFeed, CAP_AUTOFEED}, std::pair{r.AutoDeskew, ICAP_AUTOMATICDESKEW},
                              std::pair{r.AutoBorderDetection, ICAP_AUTOMATICBORDERDETECTION},
                              std::pair{r.AutoRotate, ICAP_AUTOMATICROTATE}}) {
        if (wanted) {
            Step(id);
            SetOnBoolCapability(c, true, id);
        }
    }
    // The value -2 here and -1.0 for highlight and shadow are what IETW_GetCapabilities stores for
    // a refused read, so an unsupported capability is not written back.
    if (r.AutoDiscardBlankPages != -2) {
        Step(ICAP_AUTODISCARDBLANKPAGES);
        SetOneINT32Capability(c, r.AutoDiscardBlankPages, ICAP_AUTODISCARDBLANKPAGES);
    }
    if (r.Highlight != -1.0) {
        Step(ICAP_HIGHLIGHT);
        SetOneDoubleAsFIX32Capability(c, r.Highlight, ICAP_HIGHLIGHT);
    }
    if (r.Shadow != -1.0) {
        Step(ICAP_SHADOW);
        SetOneDoubleAsFIX32Capability(c, r.Shadow, ICAP_SHADOW);
    }
    if (r.StandardSize.Changed != 0) {
        Step(ICAP_SUPPORTEDSIZES);
        SetIntegerAsUINT16Capability(c, r.StandardSize, ICAP_SUPPORTEDSIZES);
    }
    if (r.Orientation.Changed != 0) {
        Step(ICAP_ORIENTATION);
        SetIntegerAsUINT16Capability(c, r.Orientation, ICAP_ORIENTATION);
    }
    Step(CAP_INDICATORS);
    SetOnBoolCapability(c, r.Indicators, CAP_INDICATORS);
    if (r.DuplexSupported) {
        Step(CAP_DUPLEXENABLED);
        SetOnBoolCapability(c, r.DuplexEnabled, CAP_DUPLEXENABLED);
    }
    if (r.AcquireFrameEnabled) {
        IETW_Log("IETW_SetCapabilities : SETACQUIREFRAME");
        // Comes after MakeInches, since the source interprets the frame in its current unit.
        SetAcquireFrame(c, r.AcquireFrame[0], r.AcquireFrame[1], r.AcquireFrame[2], r.AcquireFrame[3]);
    }
    IETW_Log("IETW_SetCapabilities : end");
    return true;
}

bool IETW_GetCapabilities(TIETWainParams* params, TIETWainCapabilities* record, bool setFirst, void* parentWindow,
                          TIETWainSession* session)
{
    if (params == nullptr || record == nullptr)
        return false;
    bool expected = false;
    // Only one caller at a time may work with a source. A second one gets false at once instead of
    // waiting.
    if (!IETWBusy.compare_exchange_strong(expected, true))
        return false;
    // Declared only after the flag was won, so a refused caller cannot release it; from here on
    // each return does.
    struct TClear {
        ~TClear() { IETWBusy = false; }
    } clearBusy;

    TIETWainContext c;
    c.OwnerWindow = parentWindow;
    c.Session = session;
    c.Params = params;
    switch (params->TransferMode()) {
    case 2: c.TransferMode = IETW_XFER_BUFFERED; break;
    case 1: c.TransferMode = IETW_XFER_FILE; break;
    default: c.TransferMode = IETW_XFER_NATIVE; break;
    }
    IETW_FillAppIdentity(c);
    CreateProxyWindow(c);
    if (!IETW_LoadSourceManager(c) || !IETW_OpenSourceManager(c) || !IETW_OpenSource(c)) {
        // State 3 means the manager opened but the source did not. The proxy goes last because
        // closing the manager still empties its queue.
        if (c.State == 3)
            IETW_CloseSourceManager(c);
        IETW_UnloadSourceManager(c, false);
        DestroyProxyWindow(c, false);
        return false;
    }
    TIETWainCapabilities& r = *record;
    std::vector<TIEList*> lists = {&r.XResolution, &r.YResolution, &r.XScaling,  &r.YScaling,
                                   &r.Contrast,    &r.Brightness,  &r.Threshold, &r.Rotation,
                                   &r.PixelType,   &r.BitDepth,    &r.Orientation, &r.StandardSize};
    std::vector<uint8_t> saved(lists.size(), 0);
    if (setFirst) {
        IETW_SetCapabilities(c);
        // Reading disturbs the change flags, so they are set aside by position and put back at the
        // end.
        for (size_t i = 0; i < lists.size(); ++i)
            saved[i] = lists[i]->Changed;
    }
    MakeInches(c);
    GetFix32asDouble(c, r.XResolution, ICAP_XRESOLUTION);
    GetFix32asDouble(c, r.YResolution, ICAP_YRESOLUTION);
    for (auto [list, id] : {std::pair{&r.XScaling, ICAP_XSCALING}, std::pair{&r.YScaling, ICAP_YSCALING}}) {
        // A source without scaling is presented as offering a single factor, 1.0. The list is
        // cleared again because a failed read may have left items in it.
        if (!GetFix32asDouble(c, *list, id)) {
            list->Clear();
            list->Add(1.0);
        }
    }
    GetFix32asDouble(c, r.Contrast, ICAP_CONTRAST);
    GetFix32asDouble(c, r.Brightness, ICAP_BRIGHTNESS);
    GetFix32asDouble(c, r.Threshold, ICAP_THRESHOLD);
    GetFix32asDouble(c, r.Rotation, ICAP_ROTATION);
    GetUINT16asInteger(c, r.PixelType, ICAP_PIXELTYPE);
    GetUINT16asInteger(c, r.BitDepth, ICAP_BITDEPTH);
    // Gives a refused field its fallback explicitly, as the reader leaves it untouched and an
    // earlier value would otherwise remain.
    auto oneFix = [&](double& field, uint16_t id, double otherwise) {
        if (!GetOneFIX32asDouble(c, field, id))
            field = otherwise;
    };
    auto oneBool = [&](bool& field, uint16_t id) {
        if (!GetOneBool(c, field, id))
            field = false;
    };
    oneFix(r.Gamma, ICAP_GAMMA, 2.2);
    oneFix(r.PhysicalHeight, ICAP_PHYSICALHEIGHT, 0.0);
    oneFix(r.PhysicalWidth, ICAP_PHYSICALWIDTH, 0.0);
    oneBool(r.FeederEnabled, CAP_FEEDERENABLED);
    oneBool(r.AutoFeed, CAP_AUTOFEED);
    oneBool(r.AutoDeskew, ICAP_AUTOMATICDESKEW);
    oneBool(r.AutoBorderDetection, ICAP_AUTOMATICBORDERDETECTION);
    oneBool(r.AutoBright, ICAP_AUTOBRIGHT);
    oneBool(r.AutoRotate, ICAP_AUTOMATICROTATE);
    if (!GetOneINT32(c, r.AutoDiscardBlankPages, ICAP_AUTODISCARDBLANKPAGES))
        r.AutoDiscardBlankPages = -2;
    int32_t filter = 0;
    // Stored one higher than reported, matching the subtraction in IETW_SetCapabilities: 0 becomes
    // 1, and 0 stays free for a refused read.
    r.Filter = GetOneUINT16(c, filter, ICAP_FILTER) ? static_cast<uint8_t>(filter + 1) : 0;
    oneFix(r.Highlight, ICAP_HIGHLIGHT, -1.0);
    oneFix(r.Shadow, ICAP_SHADOW, -1.0);
    oneBool(r.FeederLoaded, CAP_FEEDERLOADED);
    oneBool(r.PaperDetectable, CAP_PAPERDETECTABLE);
    oneBool(r.DuplexEnabled, CAP_DUPLEXENABLED);
    int32_t duplex = 0;
    // CAP_DUPLEX gives the kind of duplex, with 0 for none, so both a refusal and 0 mean
    // unsupported.
    r.DuplexSupported = GetOneUINT16(c, duplex, CAP_DUPLEX) && duplex != 0;
    if (!GetUINT16asInteger(c, r.Orientation, ICAP_ORIENTATION)) {
        r.Orientation.Clear();
        r.Orientation.Add(0);
    }
    GetUINT16asInteger(c, r.StandardSize, ICAP_SUPPORTEDSIZES);
    if (!GetOneBool(c, r.Indicators, CAP_INDICATORS))
        r.Indicators = true;
    if (r.AcquireFrameEnabled)
        GetAcquireFrame(c, r.AcquireFrame[0], r.AcquireFrame[1], r.AcquireFrame[2], r.AcquireFrame[3]);
    // After setFirst the flags from before the reading return, so those requests stay pending;
    // otherwise the record counts as unchanged.
    for (size_t i = 0; i < lists.size(); ++i)
        lists[i]->Changed = setFirst ? saved[i] : 0;

    // Closing runs in the reverse order of opening and follows the state: if the source does not
    // close, the state stays at 4 and the manager is left alone.
    IETW_CloseSource(c);
    if (c.State == 3)
        IETW_CloseSourceManager(c);
    IETW_UnloadSourceManager(c, false);
    DestroyProxyWindow(c, false);
    return true;
}

}  // namespace twain
