/*
 * Implements growable byte storage, fixed-size item lists, a hashed key set, and ordered lists of
 * JPEG markers and IPTC datasets. The containers take copies of the bytes handed to them, so
 * callers keep ownership of their buffers. TIEList keeps its items back to back in one block,
 * which its typed and record descendants reuse by setting the item size. The IPTC part turns its
 * list into an IIM byte block and back: saving writes a header, then the datasets, then the final
 * size, while loading first narrows the input to the IPTC resource when the Photoshop header is
 * there.
 */
#include "imaging/IELists.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Streams.h"

// ---------------------------------------------------------------- TIEByteArray

TIEByteArray::TIEByteArray() : data_(8192) {}

void TIEByteArray::SetSize(int32_t n)
{
    n = std::max<int32_t>(n, 0);
    const int64_t capacity = Capacity();
    // The slack of Growth bytes lets a run of AddByte calls go mostly without a resize. With
    // Growth 8192 and capacity 8192, asking for 8193 makes the capacity 16385; sizes from 8193 to
    // 16385 then leave the block alone.
    if (n > capacity || n < capacity - Growth)
        data_.resize(static_cast<size_t>(n) + static_cast<size_t>(std::max<int32_t>(Growth, 0)));
    size_ = n;
}

void TIEByteArray::AddByte(uint8_t b)
{
    SetSize(size_ + 1);
    data_[size_ - 1] = b;
}

int32_t TIEByteArray::AppendFromStream(TStream& stream, int32_t n)
{
    // Read in bounded steps so that a huge n from a damaged header never allocates more than
    // the stream actually delivers.
    constexpr int32_t kStep = 1 << 20;
    const int32_t old = size_;
    // Caps the request so that the total size still fits an int32_t; a negative n reads nothing.
    int64_t left = std::min<int64_t>(std::max<int32_t>(n, 0), INT32_MAX - int64_t{old});
    while (left > 0) {
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(left, kStep));
        const int32_t at = size_;
        // The block must grow before data_.data() is taken below, since a resize can move it.
        SetSize(at + chunk);
        const int64_t got = std::clamp<int64_t>(stream.Read(data_.data() + at, chunk), 0, chunk);
        // Gives back the part of the step that was not filled; a short or failed read ends the
        // loop. With n = 3,000,000 and 1,500,000 bytes left in the stream, the steps deliver
        // 1,048,576 and 451,424 bytes.
        SetSize(at + static_cast<int32_t>(got));
        if (got < chunk)
            break;
        left -= got;
    }
    return size_ - old;
}

// ---------------------------------------------------------------- TIEList

void TIEList::SetCount(int32_t n)
{
    n = std::max<int32_t>(n, 0);
    // The block length stays count_ * itemSize_, which Add relies on when it appends at the end.
    // Added items start as zero bytes.
    data_.resize(static_cast<size_t>(n) * itemSize_);
    count_ = n;
    Changed |= ieListItemsChanged;
}

void TIEList::Delete(int32_t i)
{
    if (i < 0 || i >= count_)
        return;
    auto first = data_.begin() + static_cast<ptrdiff_t>(i) * itemSize_;
    // Later items move down one place, so their indexes and any pointers from GetItemPtr no longer
    // match.
    data_.erase(first, first + itemSize_);
    --count_;
    Changed |= ieListItemsChanged;
}

void TIEList::Clear()
{
    data_.clear();
    data_.shrink_to_fit();
    count_ = 0;
    // Clearing also drops pending change flags instead of raising one. itemSize_ is kept, so the
    // list can be filled again at once.
    Changed = 0;
}

void TIEList::Assign(const TIEList* other)
{
    if (!other || other == this)
        return;
    data_ = other->data_;
    count_ = other->count_;
    // The item size has to travel with the bytes, or the indexes would address the wrong offsets.
    itemSize_ = other->itemSize_;
    Changed = other->Changed;
}

int32_t TIEList::IndexOf(const void* item) const
{
    for (int32_t i = 0; i < count_; ++i)
        if (std::memcmp(GetItemPtr(i), item, itemSize_) == 0)
            return i;
    return -1;
}

int32_t TIEList::Add(const void* item)
{
    const auto* bytes = static_cast<const uint8_t*>(item);
    // The item must not lie inside this list's own block, because the insert may move that block
    // while reading from it.
    data_.insert(data_.end(), bytes, bytes + itemSize_);
    Changed |= ieListItemsChanged;
    return count_++;
}

void TIEList::SetItem(int32_t i, const void* item)
{
    // A negative index would write before the block.
    if (i < 0 || i >= count_)
        return;
    std::memcpy(GetItemPtr(i), item, itemSize_);
    Changed |= ieListItemsChanged;
}

// ---------------------------------------------------------------- THash1

namespace {
// 2^24 buckets (about 300 MB of tables) is far beyond any caller; larger requests are capped.
constexpr int32_t kMaxHashBits = 24;
}

THash1::THash1(int32_t bits) : bits_(std::clamp(bits, 0, kMaxHashBits))
{
    // A power of two makes the mask in Insert valid: with 4 bits there are 16 buckets and key 0x35
    // lands in bucket 5.
    const size_t buckets = size_t{1} << bits_;
    state_.assign(buckets, 0);
    value_.assign(buckets, 0);
    payload_.assign(buckets, 0);
}

THash1::~THash1()
{
    for (size_t b = 0; b < state_.size(); ++b) {
        // Only state 2 holds a pointer to heap items; in state 1 the value is the key itself and
        // must not be followed.
        if (state_[b] != 2)
            continue;
        Item* item = reinterpret_cast<Item*>(value_[b]);
        while (item) {
            Item* next = item->next;
            delete item;
            item = next;
        }
    }
}

// A lone key is stored in the bucket without allocation, and a chain is built on the first
// collision. With 2 bits, keys 5, 9 and 13 all fall in bucket 1: 5 is stored directly, 9 turns the
// bucket into the chain 5, 9, and 13 is added at its tail. Duplicates return before count_
// changes.
bool THash1::Insert(uintptr_t key)
{
    const size_t b = key & (state_.size() - 1);
    switch (state_[b]) {
    case 0:
        state_[b] = 1;
        value_[b] = key;
        break;
    case 1: {
        if (value_[b] == key)
            return false;
        auto* second = new Item{key, nullptr, 0};
        auto* first = new Item{value_[b], second, payload_[b]};
        value_[b] = reinterpret_cast<uintptr_t>(first);
        state_[b] = 2;
        break;
    }
    default: {
        Item* item = reinterpret_cast<Item*>(value_[b]);
        for (;;) {
            if (item->key == key)
                return false;
            if (!item->next)
                break;
            item = item->next;
        }
        item->next = new Item{key, nullptr, 0};
        break;
    }
    }
    ++count_;
    return true;
}

// ---------------------------------------------------------------- TIEMarkerList

int32_t TIEMarkerList::IndexOf(uint8_t type) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (markers_[i].type == type)
            return i;
    return -1;
}

namespace {
// Null data or a length below 1 gives an empty vector, so a marker without payload is still kept,
// with length 0.
std::vector<uint8_t> CopyBytes(const void* data, int32_t length)
{
    if (!data || length <= 0)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + length);
}
}  // namespace

void TIEMarkerList::AddMarker(uint8_t type, const void* data, int32_t length)
{
    markers_.push_back(Marker{type, CopyBytes(data, length)});
}

void TIEMarkerList::SetMarker(int32_t i, uint8_t type, const void* data, int32_t length)
{
    // The copy is complete before the old marker is replaced, so data may point into the marker
    // being set.
    markers_[i] = Marker{type, CopyBytes(data, length)};
}

void TIEMarkerList::DeleteMarker(int32_t i)
{
    markers_.erase(markers_.begin() + i);
}

void TIEMarkerList::Assign(const TIEMarkerList* other)
{
    if (!other || other == this)
        return;
    markers_ = other->markers_;
}

// ---------------------------------------------------------------- TIEIPTCInfoList

int32_t TIEIPTCInfoList::AddItem(int32_t recordNumber, int32_t dataSet, const void* data, int32_t length)
{
    if (length < 1 || !data)
        return 0;
    items_.push_back(Item{recordNumber, dataSet, CopyBytes(data, length)});
    UserChanged = true;
    return Count() - 1;
}

void TIEIPTCInfoList::Clear()
{
    items_.clear();
    UserChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* other)
{
    if (!other)
        return;
    if (other != this)
        items_ = other->items_;
    // Even assigning the list to itself marks it as changed.
    UserChanged = true;
}

namespace {

constexpr uint8_t kIimTag = 0x1C;
constexpr char kResourceHeader[] = "Photoshop 3.0";  // with its terminating zero: 14 bytes
constexpr size_t kResourceHeaderLength = sizeof(kResourceHeader);
constexpr uint16_t kIptcResourceId = 0x0404;

void PutBig32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = static_cast<uint8_t>(v >> 24);
    out[at + 1] = static_cast<uint8_t>(v >> 16);
    out[at + 2] = static_cast<uint8_t>(v >> 8);
    out[at + 3] = static_cast<uint8_t>(v);
}

uint32_t GetBig32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct ByteRange {
    const uint8_t* begin;
    const uint8_t* end;
};

// The data of the IPTC resource inside an APP13 payload, or nothing when there is none.
// Walking the resources (rather than scanning for the first 0x1C) keeps a size field or a
// foreign resource that happens to hold that byte from being taken for a dataset.
ByteRange FindIptcResource(const uint8_t* p, const uint8_t* end)
{
    // The caller has already matched the 14-byte header, so this step stays inside the buffer.
    p += kResourceHeaderLength;
    // Twelve bytes is the smallest resource: signature 4, id 2, empty name 2, size 4.
    while (end - p >= 12 && std::memcmp(p, "8BIM", 4) == 0) {
        const uint16_t id = static_cast<uint16_t>((p[4] << 8) | p[5]);
        // Pascal name: length byte and characters, padded to an even count.
        const size_t nameField = (size_t{p[6]} + 2) & ~size_t{1};
        if (static_cast<size_t>(end - p) < 6 + nameField + 4)
            break;
        const uint8_t* sizeAt = p + 6 + nameField;
        const uint64_t size = GetBig32(sizeAt);
        const uint8_t* data = sizeAt + 4;
        const uint64_t available = static_cast<uint64_t>(end - data);
        // A size beyond the buffer is cut to what is there, so a truncated IPTC resource still
        // yields its leading datasets.
        if (id == kIptcResourceId)
            return {data, data + std::min(size, available)};
        // Resource data is padded to an even length that the size field does not count.
        const uint64_t padded = size + (size & 1);
        if (padded > available)
            break;
        p = data + padded;
    }
    return {end, end};
}

}  // namespace

std::vector<uint8_t> TIEIPTCInfoList::SaveToBuffer(bool asImageResource) const
{
    std::vector<uint8_t> out;
    if (items_.empty())
        return out;
    if (asImageResource) {
        out.assign(kResourceHeader, kResourceHeader + kResourceHeaderLength);
        // The last four zeros hold the place of the size, which is known only after the datasets
        // are written.
        out.insert(out.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0x00, 0x00, 0, 0, 0, 0});
    } else {
        out = {kIimTag, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
    }
    const size_t header = out.size();
    for (const Item& item : items_) {
        // The record version is the plain form's own header and has no place in a resource.
        if ((item.record == 2 && item.dataset == 0) || item.data.empty())
            continue;
        out.push_back(kIimTag);
        out.push_back(static_cast<uint8_t>(item.record));
        out.push_back(static_cast<uint8_t>(item.dataset));
        const size_t length = item.data.size();
        // The top bit of the length field marks the extended form, so the short form ends at
        // 32767. A length of 40000 is written as 80 04 00 00 9C 40.
        if (length < 32768) {
            out.push_back(static_cast<uint8_t>(length >> 8));
            out.push_back(static_cast<uint8_t>(length));
        } else {
            out.insert(out.end(), {0x80, 0x04, 0, 0, 0, 0});
            PutBig32(out, out.size() - 4, static_cast<uint32_t>(length));
        }
        out.insert(out.end(), item.data.begin(), item.data.end());
    }
    // Taken before padding, so the size field leaves out the fill byte. A single 3-byte item gives
    // 8 bytes: the resource form totals 34 and needs no fill, the plain form goes from 15 to 16.
    const size_t written = out.size() - header;
    if (out.size() % 2 != 0)
        out.push_back(0);
    if (asImageResource)
        PutBig32(out, header - 4, static_cast<uint32_t>(written));
    return out;
}

void TIEIPTCInfoList::LoadFromBuffer(const void* data, int32_t length)
{
    Clear();
    if (length < 1 || !data)
        return;
    const auto* start = static_cast<const uint8_t*>(data);
    const uint8_t* end = start + length;
    ByteRange block{start, end};
    if (static_cast<size_t>(length) >= kResourceHeaderLength
        && std::memcmp(start, kResourceHeader, kResourceHeaderLength) == 0)
        block = FindIptcResource(start, end);

    // Skips bytes before the first tag; an empty range leaves p at the end and the loop does not
    // run.
    const uint8_t* p = std::find(block.begin, block.end, kIimTag);
    end = block.end;
    // Lengths are unsigned and compared with what is left, so no header can reach past the end.
    while (p < end && *p == kIimTag) {
        const size_t left = static_cast<size_t>(end - p);
        // Five header bytes and at least one data byte are needed to go on, so a lone fill byte or
        // an empty dataset at the very end stops the parse.
        if (left < 6)
            break;
        const uint8_t record = p[1];
        const uint8_t dataset = p[2];
        uint64_t itemLength;
        size_t headerLength;
        if (p[3] & 0x80) {
            headerLength = 9;
            if (left < headerLength)
                break;
            itemLength = GetBig32(p + 5);
        } else {
            headerLength = 5;
            itemLength = (uint32_t{p[3]} << 8) | p[4];
        }
        if (itemLength > left - headerLength)
            break;
        // AddItem ignores an empty dataset, yet p still moves past its header.
        AddItem(record, dataset, p + headerLength, static_cast<int32_t>(itemLength));
        p += headerLength + itemLength;
    }
    // Must come last, since Clear and AddItem both set the flag.
    UserChanged = false;
}
