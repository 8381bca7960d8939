/*
 * Lists and extracts archive members through the 7z.so shared library, whose COM-style interfaces
 * are redeclared here and called by vtable position. Opening creates a handler object for the
 * chosen format, lends it a file stream and copies the whole listing into items_, so later queries
 * stay on this side. Extraction runs through callbacks: the library asks GetStream where to write,
 * the returned stream passes the bytes to the caller's sink, and password requests end in
 * AnswerPassword. The stream and the callbacks are members of the reader, so the archive must be
 * closed before they are destroyed.
 */
#include "viewer/archive/SevenZipBinding.h"
#include "platform/qt/FileNameBytes.h"

#include "platform/core/RegularFile.h"

#include <QDateTime>
#include <QFile>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <thread>
#include <unordered_map>

namespace {

// ---- The library's published interface declarations (COM-style, no virtual destructor) ----

struct Guid {
    // The fields fill 4 + 2 + 2 + 8 = 16 bytes without padding. The library reads this layout
    // through pointers, and the memcmp below relies on there being no gaps.
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
};
bool operator==(const Guid& a, const Guid& b)
{
    return std::memcmp(&a, &b, sizeof(Guid)) == 0;
}

// {23170F69-40C1-278A-0000-000yy0xx0000}: the family's interface ids.
constexpr Guid InterfaceId(uint8_t group, uint8_t id)
{
    // InterfaceId(6, 0x60) gives {23170F69-40C1-278A-0000-000600600000}: the group lands in the
    // fourth byte of Data4, the id in the sixth.
    return Guid{0x23170F69, 0x40C1, 0x278A, {0, 0, 0, group, 0, id, 0, 0}};
}
// The standard COM id of IUnknown, which lies outside the family's pattern and so is written out.
constexpr Guid kIUnknown{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr Guid kIInArchive = InterfaceId(6, 0x60);
constexpr Guid kIArchiveOpenCallback = InterfaceId(6, 0x10);
constexpr Guid kIArchiveExtractCallback = InterfaceId(6, 0x20);
constexpr Guid kICryptoGetTextPassword = InterfaceId(5, 0x10);
constexpr Guid kIProgress = InterfaceId(0, 0x05);
constexpr Guid kISequentialInStream = InterfaceId(3, 0x01);
constexpr Guid kISequentialOutStream = InterfaceId(3, 0x02);
constexpr Guid kIInStream = InterfaceId(3, 0x03);
constexpr Guid kIStreamGetSize = InterfaceId(3, 0x06);
constexpr Guid kISetProperties = InterfaceId(6, 0x03);

// Handler class ids {23170F69-40C1-278A-1000-000110xx0000}.
constexpr Guid HandlerId(uint8_t id)
{
    // HandlerId(0x07) gives {23170F69-40C1-278A-1000-000110070000}.
    return Guid{0x23170F69, 0x40C1, 0x278A, {0x10, 0, 0, 1, 0x10, id, 0, 0}};
}

using HRESULT = int32_t;
// Failure codes have the top bit set and so are negative as int32_t. Open and Extract are
// nevertheless compared with S_OK_, so a positive code such as 1 counts as a failure too.
constexpr HRESULT S_OK_ = 0;
constexpr HRESULT E_NOINTERFACE_ = int32_t(0x80004002);
constexpr HRESULT E_ABORT_ = int32_t(0x80004004);
constexpr HRESULT E_FAIL_ = int32_t(0x80004005);
constexpr HRESULT E_INVALIDARG_ = int32_t(0x80070057);

// Passed by address to the library, so order and sizes are part of the binary interface: an 8-byte
// head, then the 8-byte union. vt tells which union member holds the value and must be checked
// before one is read.
struct PropVariant {
    uint16_t vt = 0;
    uint16_t r1 = 0, r2 = 0, r3 = 0;
    union {
        uint64_t uhVal;
        uint32_t ulVal;
        int16_t boolVal;
        wchar_t* bstrVal;
        struct {
            uint32_t low, high;
        } filetime;
    };
    PropVariant() : uhVal(0) {}
};
constexpr uint16_t VT_BSTR_ = 8, VT_BOOL_ = 11, VT_UI4_ = 19, VT_UI8_ = 21, VT_FILETIME_ = 64;

// Strings cross the boundary with a 32-bit byte-length prefix in front of wide characters.
void FreeLibraryString(wchar_t* s)
{
    // The pointer stands just behind the 4-byte prefix, so the block that malloc returned begins
    // one uint32_t earlier. Freeing s itself would hand free() an address it never gave out.
    if (s)
        std::free(reinterpret_cast<uint32_t*>(s) - 1);
}
wchar_t* AllocLibraryString(const QString& text)
{
    const std::wstring w = text.toStdWString();
    // The prefix counts bytes, not characters, and leaves out the terminator. With the 4-byte
    // wchar_t of Linux, "abc" stores 12 in the prefix and takes 4 + 12 + 4 = 20 bytes.
    const size_t bytes = w.size() * sizeof(wchar_t);
    auto* p = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(wchar_t)));
    if (!p)
        return nullptr;
    *p = uint32_t(bytes);
    auto* s = reinterpret_cast<wchar_t*>(p + 1);
    std::memcpy(s, w.data(), bytes);
    s[w.size()] = 0;
    return s;
}
void ClearVariant(PropVariant& v)
{
    // Of the types used here only a string owns memory. Resetting vt keeps a second call from
    // freeing it again, and keeps an old value from being taken for the next property when the
    // library leaves the variant untouched.
    if (v.vt == VT_BSTR_)
        FreeLibraryString(v.bstrVal);
    v.vt = 0;
    v.uhVal = 0;
}

}  // namespace

// The interfaces have external linkage: implementations live inside the library, where the
// compiler cannot see them, so calls through them must stay virtual.
namespace sevenzip_abi {

// Calls go by slot number: QueryInterface is 0, AddRef 1, Release 2, and derived interfaces
// continue from 3. Reordering these functions, inserting one or adding a virtual destructor would
// send calls to the wrong function in the library.
struct IUnknownI {
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};
struct ISequentialInStreamI : IUnknownI {
    virtual HRESULT Read(void* data, uint32_t size, uint32_t* processed) = 0;
};
struct IInStreamI : ISequentialInStreamI {
    virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
};
struct IStreamGetSizeI : IUnknownI {
    virtual HRESULT GetSize(uint64_t* size) = 0;
};
struct ISequentialOutStreamI : IUnknownI {
    virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processed) = 0;
};
struct IArchiveOpenCallbackI : IUnknownI {
    virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
    virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};
struct ICryptoGetTextPasswordI : IUnknownI {
    virtual HRESULT CryptoGetTextPassword(wchar_t** password) = 0;
};
// SetTotal and SetCompleted share their names with the open callback's but take other parameters,
// so Callbacks, which implements both interfaces, overrides each version separately.
struct IProgressI : IUnknownI {
    virtual HRESULT SetTotal(uint64_t total) = 0;
    virtual HRESULT SetCompleted(const uint64_t* completed) = 0;
};
struct IArchiveExtractCallbackI : IProgressI {
    virtual HRESULT GetStream(uint32_t index, ISequentialOutStreamI** out, int32_t askExtractMode) = 0;
    virtual HRESULT PrepareOperation(int32_t askExtractMode) = 0;
    virtual HRESULT SetOperationResult(int32_t result) = 0;
};
struct ISetPropertiesI : IUnknownI {
    virtual HRESULT SetProperties(const wchar_t* const* names, const PropVariant* values, uint32_t count) = 0;
};
// Slots 3 to 7 of the library's archive interface. Functions that follow Extract there need no
// declaration, since they do not move the ones before them.
struct IInArchiveI : IUnknownI {
    virtual HRESULT Open(IInStreamI* stream, const uint64_t* maxCheckStart, IArchiveOpenCallbackI* callback) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetNumberOfItems(uint32_t* count) = 0;
    virtual HRESULT GetProperty(uint32_t index, uint32_t propId, PropVariant* value) = 0;
    virtual HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                            IArchiveExtractCallbackI* callback) = 0;
};

}  // namespace sevenzip_abi

namespace {

using namespace sevenzip_abi;

using CreateObjectFunc = HRESULT (*)(const Guid* clsid, const Guid* iid, void** out);

// Marks the functions that call the library's objects. Their dynamic types are the library's
// own classes, which this program only declares: the sanitizers' dynamic type check cannot
// recognise them and would stop every call.
#define CALLS_LIBRARY_OBJECTS __attribute__((no_sanitize("vptr")))

constexpr uint32_t kpidPath = 3, kpidIsDir = 6, kpidSize = 7, kpidMTime = 12, kpidEncrypted = 15;
constexpr int32_t kOpWrongPassword = 9;
// Lets the handler search the first 1 << 20 = 1048576 bytes for the archive's beginning, so that
// an archive with other data in front of it can still be recognised.
const uint64_t kArchiveMaxCheckStart = 1 << 20;

// The library, loaded once from its absolute path (never from a searched or writable place).
struct Library {
    // Never closed: the code of the objects handed out lives in the library, which therefore stays
    // mapped until the process ends.
    void* handle = nullptr;
    CreateObjectFunc createObject = nullptr;
    Library()
    {
        // RTLD_NOW makes an unresolved symbol fail here instead of at some later call; RTLD_LOCAL
        // keeps the library's symbols from serving libraries loaded afterwards.
        handle = dlopen("/usr/lib/p7zip/7z.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        createObject = reinterpret_cast<CreateObjectFunc>(dlsym(handle, "CreateObject"));
        // GetHandlerProperty is only looked up, never called. A null createObject is the one sign
        // of an unusable library, whatever the cause, and the callers test nothing else.
        if (!createObject || !dlsym(handle, "GetHandlerProperty")) {
            createObject = nullptr;
            return;
        }
        // Our interface declarations have no destructor slots: refuse a build that has them.
        auto** vt = static_cast<void**>(dlsym(handle, "_ZTV10IInArchive"));
        // A vtable starts with two entries that are not functions, hence the 2. In an abstract
        // class the unimplemented slots all hold the same pure-virtual stub, so slot 3 (Open)
        // equals slot 0 (QueryInterface); a destructor after Release would occupy slot 3 and
        // differ. Without the symbol the test is skipped.
        if (vt && vt[2 + 3] != vt[2 + 0])
            createObject = nullptr;
    }
};
Library& TheLibrary()
{
    // Initialisation of a local static runs once even with several threads calling: the others
    // wait until the constructor has finished, so none sees a half-loaded library.
    static Library lib;
    return lib;
}

// Days since 1899-12-30 in local time, the time of day as the fraction; 0 stands for no time. For
// example 116444736000000000 becomes 0 ms, the start of 1970, which is 25569.0 where local time is
// UTC.
double FileTimeToLocalDays(uint64_t ft)
{
    if (ft == 0)
        return 0;
    // 100 ns units since 1601-01-01 (UTC).
    const qint64 msecs = qint64(ft / 10000) - 11644473600000LL;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs).toLocalTime();
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return double(base.msecsTo(QDateTime(local.date(), local.time()))) / 86400000.0;
}

// The same for the members of one listing: the local-time conversion is slow, and members made
// together share their hour, at whose start the zone's offset can change.
class LocalDaysByHour {
public:
    double operator()(uint64_t ft)
    {
        if (ft == 0)
            return 0;
        constexpr uint64_t kHour = 36000000000ULL;  // in 100 ns units
        // Only the start of the hour is converted and remembered; the rest is added as a plain
        // fraction of a day. A time 30 minutes into its hour leaves 18000000000 units = 1800000
        // ms, so about 0.02083 is added.
        const uint64_t start = ft - ft % kHour;
        auto it = hours_.find(start);
        if (it == hours_.end())
            it = hours_.emplace(start, FileTimeToLocalDays(start)).first;
        return it->second + double((ft - start) / 10000) / 86400000.0;
    }

private:
    std::unordered_map<uint64_t, double> hours_;
};

// Objects lent to the library live as long as the reader; its reference counts are kept only
// for its own bookkeeping.
class FileInStream final : public IInStreamI, public IStreamGetSizeI {
public:
    // -1 means no file is open; CloseFile may then be called again without effect.
    int fd = -1;
    ~FileInStream() { CloseFile(); }
    void CloseFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        pos_ = 0;
    }
    bool OpenFile(const QString& name)
    {
        CloseFile();
        fd = OpenRegularFile(FileSystemPath(name), O_RDONLY);
        return fd >= 0;
    }
    // Each base interface has its own vtable pointer, so the cast must match the id asked for: a
    // pointer to the wrong base would make the library call through the wrong table.
    HRESULT QueryInterface(const Guid& iid, void** out) override
    {
        if (iid == kIUnknown || iid == kISequentialInStream || iid == kIInStream)
            *out = static_cast<IInStreamI*>(this);
        else if (iid == kIStreamGetSize)
            *out = static_cast<IStreamGetSizeI*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE_;
        }
        return S_OK_;
    }
    uint32_t AddRef() override { return ++refs_; }
    // Reaching zero deletes nothing, because the object is a member of the reader and not a heap
    // object of its own.
    uint32_t Release() override { return --refs_; }
    HRESULT Read(void* data, uint32_t size, uint32_t* processed) override
    {
        if (processed)
            *processed = 0;
        // pread takes the position from pos_ and leaves the descriptor's own offset alone. The end
        // of the file is a success with 0 bytes: at position 90 of a 100-byte file a request for
        // 64 yields 10, the next one 0.
        const ssize_t n = size ? ::pread(fd, data, size, off_t(pos_)) : 0;
        if (n < 0)
            return E_FAIL_;
        pos_ += uint64_t(n);
        if (processed)
            *processed = uint32_t(n);
        return S_OK_;
    }
    // Origin 0 counts from the start, 1 from the current position, 2 from the end: offset -22 with
    // origin 2 in a 1000-byte file gives 978. A position beyond the end is accepted, and Read
    // there returns 0 bytes.
    HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override
    {
        int64_t base = 0;
        if (origin == 1)
            base = int64_t(pos_);
        else if (origin == 2) {
            struct stat st{};
            if (::fstat(fd, &st) != 0)
                return E_FAIL_;
            base = st.st_size;
        } else if (origin != 0)
            return E_INVALIDARG_;
        if (base + offset < 0)
            return int32_t(0x80070083);  // negative seek
        pos_ = uint64_t(base + offset);
        if (newPosition)
            *newPosition = pos_;
        return S_OK_;
    }
    HRESULT GetSize(uint64_t* size) override
    {
        struct stat st{};
        if (::fstat(fd, &st) != 0)
            return E_FAIL_;
        *size = uint64_t(st.st_size);
        return S_OK_;
    }

private:
    uint64_t pos_ = 0;
    std::atomic<uint32_t> refs_{1};
};

class MemoryOutStream final : public ISequentialOutStreamI {
public:
    // Borrowed from the caller of ExtractInto and set only while its Extract call runs; at other
    // times it is null and Write fails.
    TArchiveMemberSink* target = nullptr;
    HRESULT QueryInterface(const Guid& iid, void** out) override
    {
        if (iid == kIUnknown || iid == kISequentialOutStream) {
            *out = static_cast<ISequentialOutStreamI*>(this);
            return S_OK_;
        }
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override
    {
        if (processed)
            *processed = 0;
        if (!target)
            return E_FAIL_;
        // A refused block is reported as an abort with 0 bytes processed, which makes the library
        // end the extraction. ExtractInto then asks the sink itself for the reason.
        if (!target->Append(data, size))
            return E_ABORT_;
        if (processed)
            *processed = size;
        return S_OK_;
    }

private:
    std::atomic<uint32_t> refs_{1};
};

class SevenZipReader;

// The reader's side of opening and extracting: callbacks and the password.
class Callbacks final : public IArchiveOpenCallbackI, public IArchiveExtractCallbackI, public ICryptoGetTextPasswordI {
public:
    explicit Callbacks(SevenZipReader& r) : reader_(r) {}
    HRESULT QueryInterface(const Guid& iid, void** out) override
    {
        // All three bases contain an IUnknownI of their own, so a plain conversion would be
        // ambiguous; the open callback's is the one given out for that id.
        if (iid == kIUnknown || iid == kIArchiveOpenCallback)
            *out = static_cast<IArchiveOpenCallbackI*>(this);
        else if (iid == kIArchiveExtractCallback || iid == kIProgress)
            *out = static_cast<IArchiveExtractCallbackI*>(this);
        else if (iid == kICryptoGetTextPassword)
            *out = static_cast<ICryptoGetTextPasswordI*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE_;
        }
        return S_OK_;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override { return --refs_; }
    HRESULT SetTotal(const uint64_t*, const uint64_t*) override { return S_OK_; }
    HRESULT SetCompleted(const uint64_t*, const uint64_t*) override { return S_OK_; }
    HRESULT SetTotal(uint64_t) override { return S_OK_; }
    // Also called while members before the wanted one are decoded, which write nothing.
    HRESULT SetCompleted(const uint64_t*) override { return out.target && out.target->GaveUp() ? E_ABORT_ : S_OK_; }
    HRESULT GetStream(uint32_t index, ISequentialOutStreamI** out, int32_t askExtractMode) override;
    HRESULT PrepareOperation(int32_t) override { return S_OK_; }
    HRESULT SetOperationResult(int32_t result) override
    {
        // Each report overwrites the one before. ExtractInto sets the field to 0 before extracting
        // and reads it afterwards.
        operationResult = result;
        return S_OK_;
    }
    HRESULT CryptoGetTextPassword(wchar_t** password) override;
    int32_t operationResult = 0;
    MemoryOutStream out;
    // Index of the member being extracted; GetStream gives a stream to no other.
    uint32_t wanted = 0;

private:
    SevenZipReader& reader_;
    std::atomic<uint32_t> refs_{1};
};

class SevenZipReader final : public TArchiveReader {
public:
    // callbacks_ receives the reader while it is still being built, which works because the
    // constructor of Callbacks merely stores the reference.
    explicit SevenZipReader(const Guid& handler) : handlerId_(handler), callbacks_(*this) {}
    // The library still holds pointers to stream_ and callbacks_, which are destroyed right after
    // this body, so the archive has to be released here.
    ~SevenZipReader() override { CloseArchive(); }

    // On failure no archive and no items remain: the first line drops the former archive, and the
    // exits after the object's creation close it again. Open can already ask for a password
    // through callbacks_ when the listing itself is encrypted; the answer is kept for the
    // extractions that follow.
    CALLS_LIBRARY_OBJECTS
    bool OpenArchiveFile(const QString& fileName) override
    {
        CloseArchive();
        Library& lib = TheLibrary();
        if (!lib.createObject)
            return false;
        void* obj = nullptr;
        if (lib.createObject(&handlerId_, &kIInArchive, &obj) != S_OK_ || !obj)
            return false;
        // The object arrives with one reference, which CloseArchive gives back.
        archive_ = static_cast<IInArchiveI*>(obj);
        // One decoding thread: several would each hold a block of the member in memory beside
        // the member's own bytes (a 500 MB member took 1 GB).
        void* props = nullptr;
        // A handler without this interface is used with its own settings. The successful query
        // added a reference, hence the Release below.
        if (archive_->QueryInterface(kISetProperties, &props) == S_OK_ && props) {
            const wchar_t* names[] = {L"mt"};
            PropVariant one;
            one.vt = VT_UI4_;
            one.ulVal = 1;
            static_cast<ISetPropertiesI*>(props)->SetProperties(names, &one, 1);
            static_cast<ISetPropertiesI*>(props)->Release();
        }
        if (!stream_.OpenFile(fileName)) {
            CloseArchive();
            return false;
        }
        // The library keeps the stream's address and reads through it again during Extract, so the
        // file stays open until CloseArchive.
        if (archive_->Open(&stream_, &kArchiveMaxCheckStart, static_cast<IArchiveOpenCallbackI*>(&callbacks_)) != S_OK_) {
            CloseArchive();
            return false;
        }
        uint32_t count = 0;
        if (archive_->GetNumberOfItems(&count) != S_OK_) {
            CloseArchive();
            return false;
        }
        items_.reserve(count);
        LocalDaysByHour localDays;
        for (uint32_t i = 0; i < count; ++i) {
            TArchiveItem item;
            item.Index = int32_t(i);
            // One variant serves all properties of the member and is cleared after each. A
            // property that is missing or of another type leaves the item's default value in
            // place.
            PropVariant v;
            archive_->GetProperty(i, kpidPath, &v);
            if (v.vt == VT_BSTR_ && v.bstrVal)
                item.Path = QString::fromWCharArray(v.bstrVal);
            ClearVariant(v);
            archive_->GetProperty(i, kpidIsDir, &v);
            item.IsFolder = v.vt == VT_BOOL_ && v.boolVal != 0;
            ClearVariant(v);
            archive_->GetProperty(i, kpidSize, &v);
            // Both widths are accepted. A 64-bit size above INT64_MAX is cut down to it, since the
            // bare conversion would yield a negative size.
            if (v.vt == VT_UI8_)
                item.Size = int64_t(std::min<uint64_t>(v.uhVal, uint64_t(INT64_MAX)));
            else if (v.vt == VT_UI4_)
                item.Size = v.ulVal;
            ClearVariant(v);
            archive_->GetProperty(i, kpidMTime, &v);
            // The high half is widened before the shift; shifting a 32-bit value by 32 would be
            // undefined.
            if (v.vt == VT_FILETIME_)
                item.Time = localDays((uint64_t(v.filetime.high) << 32) | v.filetime.low);
            ClearVariant(v);
            archive_->GetProperty(i, kpidEncrypted, &v);
            item.Encrypted = v.vt == VT_BOOL_ && v.boolVal != 0;
            ClearVariant(v);
            items_.push_back(item);
        }
        return true;
    }

    // The library lets go of the archive first, while its stream still works, and only then is the
    // file closed. The password goes too, so the next archive asks for its own. Calling this with
    // nothing open is harmless.
    CALLS_LIBRARY_OBJECTS
    void CloseArchive() override
    {
        if (archive_) {
            archive_->Close();
            archive_->Release();
            archive_ = nullptr;
        }
        stream_.CloseFile();
        items_.clear();
        password_.fill(QLatin1Char('\0'));
        password_.clear();
        passwordKnown_ = false;
    }

    int32_t ItemCount() const override { return int32_t(items_.size()); }
    // at() throws std::out_of_range for a bad index; a negative one turns into a huge size_t and
    // is caught the same way.
    const TArchiveItem& Item(int32_t index) const override { return items_.at(size_t(index)); }

protected:
    // Extracts one member by lending the sink to the callbacks for the length of the Extract call,
    // during which GetStream, Write and any password request run. The sink is asked first
    // afterwards, because its refusal also shows up as a failed Extract and would otherwise be
    // reported as Failed.
    CALLS_LIBRARY_OBJECTS
    TArchiveExtractResult ExtractInto(int32_t index, TArchiveMemberSink& out) override
    {
        if (!archive_)
            return TArchiveExtractResult::Failed;
        callbacks_.out.target = &out;
        callbacks_.operationResult = 0;
        callbacks_.wanted = uint32_t(index);
        const uint32_t idx = uint32_t(index);
        const HRESULT r = archive_->Extract(&idx, 1, 0, static_cast<IArchiveExtractCallbackI*>(&callbacks_));
        callbacks_.out.target = nullptr;
        // An item's own result counts: damaged or wrongly decrypted bytes are not shown as fine.
        if (out.PastLimit() || out.GaveUp())
            return TArchiveExtractResult::TooLarge;
        // Wrongly decrypted data often shows up merely as damaged, so once a password was asked
        // for, any bad item result counts as a wrong password. A declined prompt aborts Extract,
        // and with operationResult still 0 it ends as Failed below.
        if (callbacks_.operationResult == kOpWrongPassword || (callbacks_.operationResult != 0 && passwordRequested_))
            return TArchiveExtractResult::WrongPassword;
        if (r != S_OK_ || callbacks_.operationResult != 0)
            return TArchiveExtractResult::Failed;
        return TArchiveExtractResult::Ok;
    }

public:
    // Asks the handler once and reuses the answer until CloseArchive. A missing handler, a refusal
    // or an empty password aborts the operation and is not remembered, so the next request asks
    // again. The string returned is a fresh copy that the library frees.
    HRESULT AnswerPassword(wchar_t** password)
    {
        if (!passwordKnown_) {
            passwordRequested_ = true;
            QString pw;
            if (!passwordHandler_ || !passwordHandler_(pw) || pw.isEmpty())
                return E_ABORT_;
            password_ = pw;
            passwordKnown_ = true;
        }
        *password = AllocLibraryString(password_);
        return *password ? S_OK_ : E_FAIL_;
    }

private:
    Guid handlerId_;
    // Owned through one reference; null while no archive is open, which ExtractInto relies on.
    IInArchiveI* archive_ = nullptr;
    FileInStream stream_;
    Callbacks callbacks_;
    std::vector<TArchiveItem> items_;
    QString password_;
    bool passwordKnown_ = false;
};

HRESULT Callbacks::GetStream(uint32_t index, ISequentialOutStreamI** out, int32_t askExtractMode)
{
    *out = nullptr;
    // Success with a null stream tells the library to write nothing for this item. With wanted =
    // 5, calls for 3 and 4, decoded on the way in a solid archive, get null, and 5 gets the
    // stream.
    if (askExtractMode != 0 || index != wanted)
        return S_OK_;
    // This reference belongs to the library, which releases it when done. The member out needs
    // this-> because the parameter has the same name.
    this->out.AddRef();
    *out = &this->out;
    return S_OK_;
}

HRESULT Callbacks::CryptoGetTextPassword(wchar_t** password)
{
    *password = nullptr;
    return reader_.AnswerPassword(password);
}

}  // namespace

// Returns nullptr when the library is unusable; otherwise a reader with no archive open yet.
// Handler values not named in the chain get id 0x01.
std::unique_ptr<TArchiveReader> CreateSevenZipReader(TSevenZipHandler handler)
{
    if (!SevenZipLibraryAvailable())
        return nullptr;
    const Guid id = handler == TSevenZipHandler::Rar        ? HandlerId(0x03)
                    : handler == TSevenZipHandler::Rar5     ? HandlerId(0xCC)
                    : handler == TSevenZipHandler::SevenZip ? HandlerId(0x07)
                                                            : HandlerId(0x01);
    return std::make_unique<SevenZipReader>(id);
}

// The first call loads the library and so can take a while; the answer then stays the same for the
// life of the process.
bool SevenZipLibraryAvailable()
{
    return TheLibrary().createObject != nullptr;
}

void PreloadSevenZipLibrary()
{
    // exchange lets just the first caller start the thread, even when several arrive together. A
    // reader requested while it is loading waits inside TheLibrary for the same instance.
    static std::atomic<bool> started{false};
    if (started.exchange(true))
        return;
    std::thread([] { TheLibrary(); }).detach();
}
