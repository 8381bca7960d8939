// Small containers shared by the imaging units: a growable byte array, lists of fixed-size
// items (typed value lists for scanner capabilities, a record list), a pointer set, the JPEG
// markers kept with an image and the IPTC datasets with their IIM block reader and writer.
// Index arguments are not range checked unless a method says so: callers keep them below Count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TStream;

// A byte array that grows in steps of Growth bytes.
class TIEByteArray {
public:
    TIEByteArray();

    uint8_t* Data() { return data_.data(); }
    const uint8_t* Data() const { return data_.data(); }
    int32_t Size() const { return size_; }
    int32_t Capacity() const { return static_cast<int32_t>(data_.size()); }
    // Growing past the capacity reallocates to n + Growth; shrinking below Capacity - Growth
    // reallocates to n + Growth; kept bytes are preserved either way.
    void SetSize(int32_t n);
    void AddByte(uint8_t b);
    // Reads up to n bytes from the stream's position onto the end; returns the bytes read
    // and leaves Size grown by that many only.
    int32_t AppendFromStream(TStream& stream, int32_t n);

    int32_t Growth = 8192;

private:
    std::vector<uint8_t> data_;
    int32_t size_ = 0;
};

// Flags of TIEList::Changed.
constexpr uint8_t ieListItemsChanged = 1;
constexpr uint8_t ieListRangeChanged = 2;
constexpr uint8_t ieListCurrentChanged = 4;

// A list of Count items of ItemSize bytes each, in one block.
class TIEList {
public:
    TIEList() = default;
    virtual ~TIEList() = default;
    TIEList(const TIEList&) = delete;
    TIEList& operator=(const TIEList&) = delete;

    // A new block of n items keeping the first min(Count, n).
    virtual void SetCount(int32_t n);
    // Removes item i; out-of-range indexes are ignored.
    virtual void Delete(int32_t i);
    // Count 0, no data, Changed 0; descendants also reset their item size and extra values.
    virtual void Clear();
    // Copies Count, ItemSize, Changed and the items; nullptr does nothing.
    virtual void Assign(const TIEList* other);

    int32_t Count() const { return count_; }
    int32_t ItemSize() const { return itemSize_; }
    // First index whose bytes equal the item's, -1 when none.
    int32_t IndexOf(const void* item) const;
    // Appends a copy of ItemSize bytes; returns the new index.
    int32_t Add(const void* item);
    void* GetItemPtr(int32_t i) { return data_.data() + static_cast<size_t>(i) * itemSize_; }
    const void* GetItemPtr(int32_t i) const { return data_.data() + static_cast<size_t>(i) * itemSize_; }
    // Overwrites item i when it exists.
    void SetItem(int32_t i, const void* item);

    uint8_t Changed = 0;

protected:
    void SetItemSize(int32_t size) { itemSize_ = size; }

private:
    std::vector<uint8_t> data_;
    int32_t count_ = 0;
    int32_t itemSize_ = 0;
};

// Shared shape of the typed capability lists: items plus a range and a current value.
template <typename T>
class TIETypedList : public TIEList {
public:
    TIETypedList() { TIETypedList::Clear(); }

    void Clear() override
    {
        TIEList::Clear();
        SetItemSize(sizeof(T));
        min_ = max_ = step_ = current_ = T{};
    }
    void Assign(const TIEList* other) override
    {
        TIEList::Assign(other);
        if (auto* typed = dynamic_cast<const TIETypedList<T>*>(other)) {
            min_ = typed->min_;
            max_ = typed->max_;
            step_ = typed->step_;
            current_ = typed->current_;
        }
    }

    int32_t Add(T value) { return TIEList::Add(&value); }
    T GetItem(int32_t i) const { return *static_cast<const T*>(GetItemPtr(i)); }
    void SetItem(int32_t i, T value) { TIEList::SetItem(i, &value); }
    // Compares the bytes of the value (for floats: exact bit equality).
    int32_t IndexOf(T value) const { return TIEList::IndexOf(&value); }

    T MinValue() const { return min_; }
    T MaxValue() const { return max_; }
    T StepValue() const { return step_; }
    T Current() const { return current_; }
    void SetMinValue(T v) { min_ = v; Changed |= ieListRangeChanged; }
    void SetMaxValue(T v) { max_ = v; Changed |= ieListRangeChanged; }
    void SetStepValue(T v) { step_ = v; Changed |= ieListRangeChanged; }
    void SetCurrent(T v) { current_ = v; Changed |= ieListCurrentChanged; }

private:
    T min_{};
    T max_{};
    T step_{};
    T current_{};
};

class TIEDoubleList : public TIETypedList<double> {};
class TIEIntegerList : public TIETypedList<int32_t> {};

// A list of records whose size is fixed at construction; Clear keeps that size.
class TIERecordList : public TIEList {
public:
    explicit TIERecordList(int32_t itemSize) { SetItemSize(itemSize); }
    void* GetItem(int32_t i) { return GetItemPtr(i); }
    using TIEList::Add;
};

// A set of pointer-sized keys in 2^Bits buckets (key AND (buckets - 1)) with chains.
class THash1 {
public:
    explicit THash1(int32_t bits);
    ~THash1();
    THash1(const THash1&) = delete;
    THash1& operator=(const THash1&) = delete;

    // True when the key was added, False when it was already present.
    bool Insert(uintptr_t key);
    bool Insert(const void* key) { return Insert(reinterpret_cast<uintptr_t>(key)); }
    int32_t Count() const { return count_; }
    int32_t Bits() const { return bits_; }
    int32_t BucketCount() const { return static_cast<int32_t>(state_.size()); }

private:
    struct Item {
        uintptr_t key;
        Item* next;
        uintptr_t payload;
    };
    int32_t bits_;
    std::vector<uint8_t> state_;     // 0 empty, 1 one key, 2 chain
    std::vector<uintptr_t> value_;   // the key itself, or the first chain item
    std::vector<uintptr_t> payload_;
    int32_t count_ = 0;
};

// The APPn and COM segments of a JPEG kept with an image, with their type byte
// (0xE1 for APP1, 0xFE for COM) in list order.
class TIEMarkerList {
public:
    int32_t Count() const { return static_cast<int32_t>(markers_.size()); }
    uint8_t* MarkerData(int32_t i) { return markers_[i].data.data(); }
    const uint8_t* MarkerData(int32_t i) const { return markers_[i].data.data(); }
    uint8_t MarkerType(int32_t i) const { return markers_[i].type; }
    int32_t MarkerLength(int32_t i) const { return static_cast<int32_t>(markers_[i].data.size()); }
    int32_t IndexOf(uint8_t type) const;

    // Appends a copy of the data. A JPEG segment holds at most 65,533 payload bytes; longer
    // data is kept whole so that nothing is silently cut: a writer checks MarkerLength.
    void AddMarker(uint8_t type, const void* data, int32_t length);
    void SetMarker(int32_t i, uint8_t type, const void* data, int32_t length);
    void DeleteMarker(int32_t i);
    void Clear() { markers_.clear(); }
    // Replaces the list by copies of other's markers; nullptr does nothing.
    void Assign(const TIEMarkerList* other);

private:
    struct Marker {
        uint8_t type;
        std::vector<uint8_t> data;
    };
    std::vector<Marker> markers_;
};

// The IPTC datasets of an image (record number, dataset number, bytes) in list order, and
// the IPTC-IIM block they are read from and written to.
class TIEIPTCInfoList {
public:
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    int32_t RecordNumber(int32_t i) const { return items_[i].record; }
    int32_t DataSet(int32_t i) const { return items_[i].dataset; }
    const uint8_t* ItemData(int32_t i) const { return items_[i].data.data(); }
    int32_t ItemLength(int32_t i) const { return static_cast<int32_t>(items_[i].data.size()); }

    // Appends a copy; nothing is added (result 0) when length < 1.
    int32_t AddItem(int32_t recordNumber, int32_t dataSet, const void* data, int32_t length);
    void Clear();
    // Replaces the list by copies of other's items; nullptr does nothing.
    void Assign(const TIEIPTCInfoList* other);

    // The IIM block of the list, empty for an empty list. As an image resource it is the
    // payload of a JPEG APP13 segment ("Photoshop 3.0", one 0x0404 resource); otherwise a
    // plain dataset stream that starts with the record-version dataset. Even length.
    std::vector<uint8_t> SaveToBuffer(bool asImageResource) const;
    // Replaces the list by the datasets of an IIM block, plain or as an APP13 payload.
    // Truncated or foreign data ends the parse quietly with the datasets read so far.
    void LoadFromBuffer(const void* data, int32_t length);

    // Set by every change; LoadFromBuffer clears it after reading a block of length 1 or more.
    bool UserChanged = false;

private:
    struct Item {
        int32_t record;
        int32_t dataset;
        std::vector<uint8_t> data;
    };
    std::vector<Item> items_;
};
