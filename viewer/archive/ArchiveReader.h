// Readers of archive files: list the members of a ZIP, RAR or 7z archive and extract one member
// into memory. Two implementations stand behind one interface: the 7z format library loaded at
// run time (SevenZipBinding.h) and libarchive, which also reads RAR and takes over when the
// other cannot open a file. Nothing is ever written to disk: member names are only labels.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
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
    bool Encrypted = false;  // its data needs a password
    double Time = 0;      // local modification time as days since 1899-12-30; 0 unknown
};

enum class TArchiveExtractResult {
    Ok,
    Failed,         // damaged data, unsupported method, read error
    WrongPassword,  // encrypted and the password (if any) did not open it
    TooLarge,       // the member is, or grew, past the caller's limit
    Interrupted,    // given up for the shown member (see TLargeExtractionScope)
};

class TMemoryStream;

// Where a reader puts a member's bytes: a byte array or a memory stream, filled in place so that
// the bytes are written once. Its memory grows by half again at most up to the extraction's
// limit, never past it.
class TArchiveMemberSink {
public:
    explicit TArchiveMemberSink(QByteArray& bytes) : bytes_(&bytes) {}
    explicit TArchiveMemberSink(TMemoryStream& stream) : stream_(&stream) {}
    int64_t Size() const;
    // The most this extraction may keep.
    void SetLimit(int64_t limit) { limit_ = limit; }
    // A hint from the listing; the sink still grows past it.
    void Reserve(int64_t size);
    // False when the bytes would pass the limit or the extraction was asked to give up; then
    // nothing is added.
    bool Append(const void* data, int64_t size);
    bool PastLimit() const { return pastLimit_; }
    // Whether the extraction was asked to give up; readers also ask between their steps.
    bool GaveUp();
    // Set from another thread to end the extraction at its next bytes.
    const std::atomic<bool>* GiveUp = nullptr;
    // Empty again; a stream keeps its memory for the next member.
    void Clear();

private:
    int64_t Capacity() const;
    QByteArray* bytes_ = nullptr;
    TMemoryStream* stream_ = nullptr;
    int64_t limit_ = INT64_MAX;
    bool pastLimit_ = false;
    bool gaveUp_ = false;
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
    // Extracts the member at index into out (replaced). limit caps the bytes kept in memory: a
    // member that the listing says is larger is refused before any work, and one that grows past
    // the size it was listed with is damaged. giveUp, when set meanwhile, ends the extraction.
    TArchiveExtractResult ExtractItem(int32_t index, QByteArray& out, int64_t limit,
                                      const std::atomic<bool>* giveUp = nullptr);
    // The same into a stream, which keeps the memory it already has and ends at position 0.
    TArchiveExtractResult ExtractItem(int32_t index, TMemoryStream& out, int64_t limit,
                                      const std::atomic<bool>* giveUp = nullptr);
    void SetPasswordHandler(TArchivePasswordHandler handler) { passwordHandler_ = std::move(handler); }
    // Whether the handler was asked while listing or extracting.
    bool PasswordRequested() const { return passwordRequested_; }

protected:
    // Fills sink, whose limit is set, with the member's bytes; the sink is emptied afterwards
    // unless the result is Ok.
    virtual TArchiveExtractResult ExtractInto(int32_t index, TArchiveMemberSink& sink) = 0;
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
    // A RAR archive with encrypted names or members, which this reader cannot decrypt.
    bool EncryptedRar() const { return encryptedRar_; }
    // Passed to libarchive; public for its C callback.
    const char* NextPassphrase();

protected:
    TArchiveExtractResult ExtractInto(int32_t index, TArchiveMemberSink& sink) override;

private:
    struct archive* OpenHandle();
    QString fileName_;
    QString kind_;
    std::vector<TArchiveItem> items_;
    QByteArray passphrase_;
    bool passphraseKnown_ = false;
    bool passphraseGiven_ = false;
    bool headerRead_ = false;
    bool encryptedRar_ = false;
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

// Members above the pre-size limit, or of unknown size, are extracted one at a time in the whole
// program, and the shown member's goes first: a thumbnail's extraction waits, and one under way
// gives up (Interrupted) as soon as the shown member asks. A scope holds the gate.
class TLargeExtractionScope {
public:
    static bool IsLarge(int64_t claimed) { return claimed <= 0 || claimed >= kArchivePresizeLimit; }
    // Waits for the gate. foreground: the shown member; it waits only for a holder to give up.
    explicit TLargeExtractionScope(bool foreground);
    ~TLargeExtractionScope();
    TLargeExtractionScope(const TLargeExtractionScope&) = delete;
    TLargeExtractionScope& operator=(const TLargeExtractionScope&) = delete;
    // True while the shown member waits for the gate: what a background holder gives up on.
    static const std::atomic<bool>& GiveUpFlag();
};
