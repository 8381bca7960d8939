/*
 * Converts numbers to and from the protocol's packed records, allocates the blocks that carry them
 * and queues notification messages between threads. The container builders take a zeroed block
 * from IETW_GlobalAlloc and fill its value fields through IETW_WriteItem; IETW_ContainerCurrent
 * goes the other way, checking the block's stored size before IETW_ReadItem touches an item.
 * Blocks therefore have to come from IETW_GlobalAlloc, since both size and free look in front of
 * the handle. The message queue stands apart from this and shares only its own mutex-guarded
 * deque.
 */
#include "acquire/scanner/TwainProtocol.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

double IETW_Fix32ToDouble(TW_FIX32 value)
{
    return double(value.Whole) + double(value.Frac) / 65536.0;
}

// The scaled value is split as one 32-bit integer, so a negative number gets a floored whole part
// and a positive fraction: -1.5 scales to -98304, giving Whole -2 and Frac 32768, which reads back
// as -2 + 0.5.
TW_FIX32 IETW_DoubleToFix32(double value)
{
    const double scaled = value * 65536.0 + (value < 0 ? -0.5 : 0.5);
    // The test comes before the cast because converting an out-of-range double to int32_t is
    // undefined.
    if (!std::isfinite(scaled) || scaled >= 2147483648.0 || scaled <= -2147483649.0)
        return TW_FIX32{0, 0};
    const auto bits = static_cast<uint32_t>(static_cast<int32_t>(scaled));
    return TW_FIX32{static_cast<int16_t>(bits >> 16), static_cast<uint16_t>(bits & 0xFFFF)};
}

namespace {
// The size sits before the block, keeping the block 16-byte aligned.
constexpr size_t kHeader = 16;
}

TW_HANDLE IETW_GlobalAlloc(size_t size)
{
    // Zeroed memory matters to the builders: fields they don't write, such as an enumeration's
    // DefaultIndex, read as 0.
    auto* raw = static_cast<uint8_t*>(std::calloc(1, kHeader + size));
    if (raw == nullptr)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
    return raw + kHeader;
}

void IETW_GlobalFree(TW_HANDLE handle)
{
    if (handle != nullptr)
        std::free(static_cast<uint8_t*>(handle) - kHeader);
}

size_t IETW_GlobalSize(TW_HANDLE handle)
{
    if (handle == nullptr)
        return 0;
    size_t size = 0;
    // This is the size the caller asked for, without the header.
    std::memcpy(&size, static_cast<uint8_t*>(handle) - kHeader, sizeof size);
    return size;
}

void TIETWMessageQueue::Post(const TIETWMsg& msg)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(msg);
    }
    // Notifying after the lock is released lets a woken reader take the mutex at once.
    ready_.notify_all();
}

bool TIETWMessageQueue::Get(TIETWMsg& msg)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wakeups and messages posted before the wait began. There is no
    // timeout.
    ready_.wait(lock, [this] { return !queue_.empty(); });
    msg = queue_.front();
    queue_.pop_front();
    return msg.message != IETW_WM_QUIT;
}

// Unlike Get, this returns true for a quit message too, so the caller has to look at msg.message.
bool TIETWMessageQueue::Peek(TIETWMsg& msg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty())
        return false;
    msg = queue_.front();
    queue_.pop_front();
    return true;
}

size_t IETW_ItemSize(uint16_t itemType)
{
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8: return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32: return 4;
    default: return 0;
    }
}

// Items are copied out with memcpy because the 2-byte packing can leave 4-byte items misaligned.
// For an unknown type, value stays untouched.
bool IETW_ReadItem(uint16_t itemType, const uint8_t* p, double& value)
{
    switch (itemType) {
    case TWTY_INT8: value = static_cast<int8_t>(p[0]); return true;
    case TWTY_UINT8: value = p[0]; return true;
    case TWTY_INT16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        value = v;
        return true;
    }
    case TWTY_UINT16:
    case TWTY_BOOL: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        value = v;
        return true;
    }
    case TWTY_INT32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        value = v;
        return true;
    }
    case TWTY_UINT32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        value = v;
        return true;
    }
    case TWTY_FIX32: {
        TW_FIX32 v;
        std::memcpy(&v, p, 4);
        value = IETW_Fix32ToDouble(v);
        return true;
    }
    default: return false;
    }
}

void IETW_WriteItem(uint16_t itemType, uint8_t* p, double value)
{
    // Going through a signed 64-bit integer makes the narrowing below keep the low bits: -1
    // written as TWTY_UINT16 is stored as 65535.
    const auto whole = static_cast<int64_t>(std::llround(value));
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8: p[0] = static_cast<uint8_t>(whole); break;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL: {
        const auto v = static_cast<uint16_t>(whole);
        std::memcpy(p, &v, 2);
        break;
    }
    case TWTY_INT32:
    case TWTY_UINT32: {
        const auto v = static_cast<uint32_t>(whole);
        std::memcpy(p, &v, 4);
        break;
    }
    case TWTY_FIX32: {
        const TW_FIX32 v = IETW_DoubleToFix32(value);
        std::memcpy(p, &v, 4);
        break;
    }
    default: break;
    }
}

TW_HANDLE IETW_MakeOneValue(uint16_t itemType, double value)
{
    TW_HANDLE h = IETW_GlobalAlloc(sizeof(TW_ONEVALUE));
    if (h == nullptr)
        return nullptr;
    auto* p = static_cast<uint8_t*>(h);
    std::memcpy(p, &itemType, 2);
    IETW_WriteItem(itemType, p + offsetof(TW_ONEVALUE, Item), value);
    return h;
}

TW_HANDLE IETW_MakeEnumeration(uint16_t itemType, const double* values, uint32_t count, uint32_t current)
{
    const size_t itemSize = IETW_ItemSize(itemType);
    // Three TWTY_UINT16 items need 14 + 3 * 2 = 20 bytes.
    TW_HANDLE h = IETW_GlobalAlloc(offsetof(TW_ENUMERATION, ItemList) + size_t(count) * itemSize);
    if (h == nullptr)
        return nullptr;
    auto* p = static_cast<uint8_t*>(h);
    std::memcpy(p, &itemType, 2);
    // With 2-byte packing, NumItems lies at offset 2 and CurrentIndex at 6.
    std::memcpy(p + 2, &count, 4);
    std::memcpy(p + 6, &current, 4);
    for (uint32_t i = 0; i < count; ++i)
        IETW_WriteItem(itemType, p + offsetof(TW_ENUMERATION, ItemList) + i * itemSize, values[i]);
    return h;
}

// The one current argument fills both the default and the current value.
TW_HANDLE IETW_MakeRange(uint16_t itemType, double min, double max, double step, double current)
{
    TW_HANDLE h = IETW_GlobalAlloc(sizeof(TW_RANGE));
    if (h == nullptr)
        return nullptr;
    auto* p = static_cast<uint8_t*>(h);
    std::memcpy(p, &itemType, 2);
    IETW_WriteItem(itemType, p + offsetof(TW_RANGE, MinValue), min);
    IETW_WriteItem(itemType, p + offsetof(TW_RANGE, MaxValue), max);
    IETW_WriteItem(itemType, p + offsetof(TW_RANGE, StepSize), step);
    IETW_WriteItem(itemType, p + offsetof(TW_RANGE, DefaultValue), current);
    IETW_WriteItem(itemType, p + offsetof(TW_RANGE, CurrentValue), current);
    return h;
}

bool IETW_ContainerCurrent(TW_HANDLE container, uint16_t conType, double& value)
{
    if (container == nullptr)
        return false;
    const auto* p = static_cast<const uint8_t*>(container);
    const size_t size = IETW_GlobalSize(container);
    if (size < 2)
        return false;
    uint16_t type;
    std::memcpy(&type, p, 2);
    switch (conType) {
    case TWON_ONEVALUE:
        return size >= sizeof(TW_ONEVALUE) && IETW_ReadItem(type, p + offsetof(TW_ONEVALUE, Item), value);
    case TWON_ENUMERATION: {
        const size_t itemSize = IETW_ItemSize(type);
        if (size < offsetof(TW_ENUMERATION, ItemList) || itemSize == 0)
            return false;
        uint32_t count, current;
        std::memcpy(&count, p + 2, 4);
        std::memcpy(&current, p + 6, 4);
        // The index must lie within the count and its item must end inside the block: index 2 of
        // TWTY_UINT16 items needs 14 + 3 * 2 = 20 bytes. Later items aren't checked, as they
        // aren't read.
        if (current >= count || offsetof(TW_ENUMERATION, ItemList) + (size_t(current) + 1) * itemSize > size)
            return false;
        return IETW_ReadItem(type, p + offsetof(TW_ENUMERATION, ItemList) + current * itemSize, value);
    }
    case TWON_RANGE:
        return size >= sizeof(TW_RANGE) && IETW_ReadItem(type, p + offsetof(TW_RANGE, CurrentValue), value);
    default: return false;
    }
}
