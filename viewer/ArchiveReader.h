// Readers of archive files: list the members of a ZIP, RAR or 7z archive and extract one member
// into memory. Two implementations stand behind one interface: the 7z format library loaded at
// run time (SevenZipBinding.h) and libarchive, which also reads RAR and takes over when the
// other cannot open a file. Nothing is ever written to disk: member names are only labels.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One member as the archive lists it.
struct TArchiveItem {
    QString Path;         // as stored, "/" or "\" separated
    int64_t Size = 0;     // unpacked size the archive claims; 0 when unknown
    int32_t Index = 0;    // position in the archive
    bool IsFolder = false;
    double Time = 0;      // local modification time as days since 1899-12-30; 0 unknown
};

enum class TArchiveExtractResult {
    Ok,
    Failed,         // damaged data, unsupported method, read error
    WrongPassword,  // encrypted and the password (if any) did not open it
    TooLarge,       // the member grew past the caller's limit
};

class TMemoryStream;

// Where a reader puts a member's bytes: a byte array or a memory stream, filled in place so that
// the bytes are written once.
class TArchiveMemberSink {
public:
    explicit TArchiveMemberSink(QByteArray& bytes) : bytes_(&bytes) {}
    explicit TArchiveMemberSink(TMemoryStream& stream) : stream_(&stream) {}
    int64_t Size() const;
    // A hint from the listing; the sink still grows past it.
    void Reserve(int64_t size);
    void Append(const void* data, int64_t size);
    // Empty again; a stream keeps its memory for the next member.
    void Clear();

private:
    QByteArray* bytes_ = nullptr;
    TMemoryStream* stream_ = nullptr;
};

// Asked for a password when the archive needs one; false: there is none (refused).
using TArchivePasswordHandler = std::function<bool(QString& password)>;

class TArchiveReader {
public:
    virtual ~TArchiveReader() = default;
    // False when the file is not an archive of this reader's kind (or cannot be read).
    virtual bool OpenArchiveFile(const QString& fileName) = 0;
    virtual void CloseArchive() = 0;
    virtual int32_t ItemCount() const = 0;
    virtual const TArchiveItem& Item(int32_t index) const = 0;
    // Extracts the member at index into out (replaced). limit caps the bytes kept in memory.
    TArchiveExtractResult ExtractItem(int32_t index, QByteArray& out, int64_t limit)
    {
        TArchiveMemberSink sink(out);
        return ExtractInto(index, sink, limit);
    }
    // The same into a stream, which keeps the memory it already has and ends at position 0.
    TArchiveExtractResult ExtractItem(int32_t index, TMemoryStream& out, int64_t limit);
    void SetPasswordHandler(TArchivePasswordHandler handler) { passwordHandler_ = std::move(handler); }
    // Whether the handler was asked while listing or extracting.
    bool PasswordRequested() const { return passwordRequested_; }

protected:
    // Leaves sink empty unless the result is Ok.
    virtual TArchiveExtractResult ExtractInto(int32_t index, TArchiveMemberSink& sink, int64_t limit) = 0;
    TArchivePasswordHandler passwordHandler_;
    bool passwordRequested_ = false;
};

// Archives through libarchive: ZIP (with passwords), RAR 4 and 5, 7z without encryption.
class TLibArchiveReader : public TArchiveReader {
public:
    TLibArchiveReader();
    ~TLibArchiveReader() override;
    bool OpenArchiveFile(const QString& fileName) override;
    void CloseArchive() override;
    int32_t ItemCount() const override { return int32_t(items_.size()); }
    const TArchiveItem& Item(int32_t index) const override { return items_.at(size_t(index)); }
    // The kind that the listing found: ".ZIP", ".RAR", ".7Z", or empty before a listing.
    QString Kind() const { return kind_; }
    // Set when at least one member header could be read (an encrypted-header archive reads none).
    bool HeaderRead() const { return !items_.empty() || headerRead_; }
    // Passed to libarchive; public for its C callback.
    const char* NextPassphrase();

protected:
    TArchiveExtractResult ExtractInto(int32_t index, TArchiveMemberSink& sink, int64_t limit) override;

private:
    struct archive* OpenHandle();
    QString fileName_;
    QString kind_;
    std::vector<TArchiveItem> items_;
    QByteArray passphrase_;
    bool passphraseKnown_ = false;
    bool passphraseGiven_ = false;
    bool headerRead_ = false;
};

// The upper-case extension with its dot ("" when there is none) of a member or file path.
QString ArchiveUpperExtension(const QString& path);
// "?" becomes "_", "/" becomes "\" and "." folders go: the form in which member folders are grouped.
QString ArchiveGroupingPath(const QString& path);
// The file-name part of a member's path, as the panel and the copy show it.
QString ArchiveMemberFileName(const QString& path);

// Sizes the readers and the frame trust and keep (see ArchiveReader.cpp).
constexpr int64_t kArchiveTrustedSize = 204800000;   // a claim above this counts as unknown
constexpr int64_t kArchivePresizeLimit = 50000000;   // streams are pre-sized below this
constexpr int64_t kArchiveMemberLimit = 512LL * 1024 * 1024;  // never kept in memory beyond this
