/*
 * Lists archives and unpacks single members through libarchive, and arbitrates large extractions
 * across threads. OpenArchiveFile walks the headers once, fills the item list and closes its
 * handle; an extraction later opens a fresh handle and walks to the wanted header again.
 * ExtractItem passes through ExtractChecked, which sets the sink's limit, lets the reader's
 * ExtractInto push blocks into the sink, then settles the final result. The password is kept in
 * the reader between handles until CloseArchive. The gate at the end is separate: a caller takes a
 * TLargeExtractionScope around an extraction and passes GiveUpFlag to it.
 */
#include "viewer/archive/ArchiveReader.h"
#include "platform/qt/FileNameBytes.h"

#include "platform/core/Streams.h"

#include "platform/core/LazyLibrary.h"
#include "platform/core/RegularFile.h"

#include "LibrarySonames.h"

#include <QDateTime>
#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <condition_variable>
#include <mutex>

namespace {

// libarchive is opened the first time an archive is, so that the program starts without it.
#define PLINDER_LIBARCHIVE_FUNCTIONS(X) \
    X(archive_entry_filetype) \
    X(archive_entry_is_encrypted) \
    X(archive_entry_mtime) \
    X(archive_entry_mtime_is_set) \
    X(archive_entry_pathname) \
    X(archive_entry_pathname_w) \
    X(archive_entry_size) \
    X(archive_entry_size_is_set) \
    X(archive_error_string) \
    X(archive_format) \
    X(archive_read_data) \
    X(archive_read_data_skip) \
    X(archive_read_free) \
    X(archive_read_new) \
    X(archive_read_next_header) \
    X(archive_read_open_filename) \
    X(archive_read_set_passphrase_callback) \
    X(archive_read_support_filter_none) \
    X(archive_read_support_format_rar) \
    X(archive_read_support_format_zip) \
    X(archive_read_support_format_rar5) \
    X(archive_read_support_format_7zip)

PLINDER_LAZY_FUNCTION_TABLE(TLibArchive, LoadLibArchive, PLINDER_LIBARCHIVE_FUNCTIONS, "archives", PLINDER_SONAME_ARCHIVE)

// Only once LoadLibArchive succeeded.
const TLibArchive& Arc() { return *LoadLibArchive(); }

// clientData is the reader registered in OpenHandle. The returned text stays the reader's own, so
// the reader must live as long as the handle.
const char* PassphraseCallback(struct archive*, void* clientData)
{
    return static_cast<TLibArchiveReader*>(clientData)->NextPassphrase();
}

// Times at or before the epoch are treated as unknown. In a UTC time zone, 43200 seconds give
// 25569.5, noon of 1970-01-01.
double UnixToLocalDays(int64_t secs)
{
    if (secs <= 0)
        return 0;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs).toLocalTime();
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return double(base.msecsTo(QDateTime(local.date(), local.time()))) / 86400000.0;
}

// Judges by words in the handle's last error message, so it must be called before the handle is
// freed.
bool IsPasswordError(struct archive* a)
{
    const char* s = Arc().archive_error_string(a);
    if (!s)
        return false;
    const QByteArray msg = QByteArray(s).toLower();
    return msg.contains("passphrase") || msg.contains("password") || msg.contains("encrypt") ||
           msg.contains("decryption");
}

}  // namespace

// A dot before the last separator belongs to a folder: "vol.1/page" has no extension, while
// "a/page.jpg" gives ".JPG".
QString ArchiveUpperExtension(const QString& path)
{
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    const int sep = int(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))));
    if (dot < 0 || dot < sep)
        return {};
    return path.mid(dot).toUpper();
}

QString ArchiveGroupingPath(const QString& path)
{
    QString s = path;
    s.replace(QLatin1Char('?'), QLatin1Char('_'));
    // Separators are unified first because the patterns below look for backslashes only:
    // "./a/./b?.png" ends as "a\b_.png".
    s.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Archives made from "." name their members ".\page.png": that folder is the archive's own.
    while (s.startsWith(QLatin1String(".\\")))
        s.remove(0, 2);
    // One replace pass skips overlapping matches: "a\.\.\b" becomes "a\.\b" first and "a\b" on the
    // second round.
    while (s.contains(QLatin1String("\\.\\")))
        s.replace(QLatin1String("\\.\\"), QLatin1String("\\"));
    return s;
}

QString ArchiveMemberFileName(const QString& path)
{
    // A path that ends with a separator gives an empty name.
    return ArchiveGroupingPath(path).section(QLatin1Char('\\'), -1);
}

TLibArchiveReader::TLibArchiveReader() = default;
TLibArchiveReader::~TLibArchiveReader()
{
    CloseArchive();
}

const char* TLibArchiveReader::NextPassphrase()
{
    // libarchive asks again after a wrong answer: each handle gets the password once, so a wrong
    // one ends in a decryption error instead of an endless loop.
    if (passphraseGiven_)
        return nullptr;
    // Set before the handler is asked, so a refusal also uses up this handle's one answer.
    passphraseGiven_ = true;
    // A password obtained for an earlier handle is reused here, which is why extracting several
    // members does not prompt again.
    if (!passphraseKnown_) {
        passwordRequested_ = true;
        QString pw;
        if (!passwordHandler_ || !passwordHandler_(pw) || pw.isEmpty())
            return nullptr;
        passphrase_ = pw.toUtf8();
        passphraseKnown_ = true;
    }
    return passphrase_.constData();
}

// Returns a handle positioned before the first header, which the caller must free, or nullptr.
struct archive* TLibArchiveReader::OpenHandle()
{
    // The library's own open would wait on a named pipe.
    if (LoadLibArchive() == nullptr || !IsRegularFile(FileSystemPath(fileName_)))
        return nullptr;
    struct archive* a = Arc().archive_read_new();
    if (!a)
        return nullptr;
    // No compression filter is enabled, so an archive wrapped in another compressed stream is not
    // recognised.
    Arc().archive_read_support_filter_none(a);
    Arc().archive_read_support_format_zip(a);
    Arc().archive_read_support_format_rar(a);
    Arc().archive_read_support_format_rar5(a);
    Arc().archive_read_support_format_7zip(a);
    Arc().archive_read_set_passphrase_callback(a, this, PassphraseCallback);
    // Each handle is entitled to one answer of its own; without the reset the second handle would
    // get no password.
    passphraseGiven_ = false;
    const QByteArray name = EncodeFileNameBytes(fileName_);
    if (Arc().archive_read_open_filename(a, name.constData(), 64 * 1024) != ARCHIVE_OK) {
        Arc().archive_read_free(a);
        return nullptr;
    }
    return a;
}

bool TLibArchiveReader::OpenArchiveFile(const QString& fileName)
{
    // The previous archive is dropped even if the new one then fails to open.
    CloseArchive();
    fileName_ = fileName;
    struct archive* a = OpenHandle();
    if (!a)
        return false;
    struct archive_entry* e = nullptr;
    int32_t index = 0;
    int r;
    bool rar = false;
    while (true) {
        r = Arc().archive_read_next_header(a, &e);
        // The format is known once the first header was tried, also when it could not be read.
        const int format = Arc().archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
        rar = rar || format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            // Encrypted names stop the listing at once.
            if (r != ARCHIVE_EOF && rar && IsPasswordError(a))
                encryptedRar_ = true;
            // Members listed before a read error are kept, so a damaged archive can still open
            // with the part that was readable.
            break;
        }
        headerRead_ = true;
        TArchiveItem item;
        // The wide name is preferred; the byte name, read as UTF-8, serves when no wide form is
        // available.
        const wchar_t* w = Arc().archive_entry_pathname_w(e);
        item.Path = w ? QString::fromWCharArray(w) : QString::fromUtf8(Arc().archive_entry_pathname(e));
        item.Size = Arc().archive_entry_size_is_set(e) ? std::max<int64_t>(0, Arc().archive_entry_size(e)) : 0;
        // Folders are numbered too. ExtractInto finds a member by counting headers in the same
        // way, so no header may be skipped without counting it.
        item.Index = index++;
        item.IsFolder = Arc().archive_entry_filetype(e) == AE_IFDIR || item.Path.endsWith(QLatin1Char('/'));
        item.Time = Arc().archive_entry_mtime_is_set(e) ? UnixToLocalDays(Arc().archive_entry_mtime(e)) : 0;
        item.Encrypted = Arc().archive_entry_is_encrypted(e) != 0;
        encryptedRar_ = encryptedRar_ || (rar && item.Encrypted);
        items_.push_back(item);
        if (kind_.isEmpty()) {
            switch (Arc().archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
            case ARCHIVE_FORMAT_ZIP: kind_ = QStringLiteral(".ZIP"); break;
            case ARCHIVE_FORMAT_RAR:
            case ARCHIVE_FORMAT_RAR_V5: kind_ = QStringLiteral(".RAR"); break;
            case ARCHIVE_FORMAT_7ZIP: kind_ = QStringLiteral(".7Z"); break;
            default: break;
            }
        }
        Arc().archive_read_data_skip(a);
    }
    Arc().archive_read_free(a);
    // encryptedRar_ and headerRead_ survive this failure on purpose of the result: a RAR with
    // encrypted names lists nothing and returns false, yet EncryptedRar tells the caller why.
    if (items_.empty() || kind_.isEmpty()) {
        items_.clear();
        kind_.clear();
        return false;
    }
    return true;
}

// The password handler stays set, so the next archive opened by this reader can still ask.
void TLibArchiveReader::CloseArchive()
{
    items_.clear();
    kind_.clear();
    headerRead_ = false;
    encryptedRar_ = false;
    // The password goes with the archive.
    passphrase_.fill('\0');
    passphrase_.clear();
    passphraseKnown_ = false;
    passwordRequested_ = false;
}

int64_t TArchiveMemberSink::Size() const
{
    return bytes_ ? int64_t(bytes_->size()) : stream_->Size();
}

int64_t TArchiveMemberSink::Capacity() const
{
    return bytes_ ? int64_t(bytes_->capacity()) : stream_->Capacity();
}

// Never shrinks, and cuts the request to the limit. If 1000 bytes fill a capacity of 1000,
// appending 100 asks for max(1100, 1500) = 1500; a limit of 1200 makes that 1200, which still
// holds the 1100.
void TArchiveMemberSink::Reserve(int64_t size)
{
    size = std::min(size, limit_);
    if (size <= Capacity())
        return;
    if (bytes_)
        bytes_->reserve(qsizetype(size));
    else
        stream_->SetCapacity(size);
}

// The answer sticks once true. The gate may lower its flag soon after raising it, and the
// extraction that saw it must still end as interrupted.
bool TArchiveMemberSink::GaveUp()
{
    if (GiveUp && GiveUp->load())
        gaveUp_ = true;
    return gaveUp_;
}

bool TArchiveMemberSink::Append(const void* data, int64_t size)
{
    if (GaveUp())
        return false;
    // Checked before anything is copied, so a block is added whole or not at all.
    const int64_t end = Size() + size;
    if (end > limit_) {
        pastLimit_ = true;
        return false;
    }
    // Grown here, by half again and never past the limit, before the array or stream would
    // grow by its own rule.
    if (end > Capacity())
        Reserve(std::max(end, Capacity() + Capacity() / 2));
    if (bytes_)
        bytes_->append(static_cast<const char*>(data), qsizetype(size));
    else
        stream_->Write(data, size);
    return true;
}

// The give-up and past-limit marks are not reset, so a sink serves one extraction.
void TArchiveMemberSink::Clear()
{
    if (bytes_) {
        bytes_->clear();
    } else {
        stream_->SetSize(0);
        stream_->SetPosition(0);
    }
}

namespace {

// The frame around both ExtractItem forms: it rejects bad requests, prepares the sink and turns
// the sink's marks into the final result. The sink is emptied first, so even a bad index leaves no
// old bytes behind.
TArchiveExtractResult ExtractChecked(TArchiveReader& reader, int32_t index, TArchiveMemberSink& sink, int64_t limit,
                                     const std::atomic<bool>* giveUp,
                                     const std::function<TArchiveExtractResult(TArchiveMemberSink&)>& extract)
{
    sink.Clear();
    if (index < 0 || index >= reader.ItemCount())
        return TArchiveExtractResult::Failed;
    // The listing's size bounds the work: a member said to be larger than the limit is not
    // unpacked at all, and one that grows past what it was listed with is damaged.
    const int64_t claimed = reader.Item(index).Size;
    if (claimed > limit)
        return TArchiveExtractResult::TooLarge;
    // A known size is the tighter bound. A member listed with 1000 bytes fails at byte 1001, while
    // one of unknown size may grow up to the caller's limit.
    sink.SetLimit(claimed > 0 ? claimed : limit);
    sink.GiveUp = giveUp;
    // Larger claims get no memory in advance; it then grows with the bytes that really arrive.
    if (claimed > 0 && claimed < kArchivePresizeLimit)
        sink.Reserve(claimed);
    TArchiveExtractResult r = extract(sink);
    // The sink's marks outrank the reader's result, because a reader sees just a refused Append
    // and cannot tell the reasons apart. The flag is read once more here, so a request that comes
    // after the last byte still interrupts.
    if (sink.GaveUp())
        r = TArchiveExtractResult::Interrupted;
    else if (sink.PastLimit())
        r = claimed > 0 ? TArchiveExtractResult::Failed : TArchiveExtractResult::TooLarge;
    if (r != TArchiveExtractResult::Ok)
        sink.Clear();
    return r;
}

}  // namespace

TArchiveExtractResult TArchiveReader::ExtractItem(int32_t index, QByteArray& out, int64_t limit,
                                                  const std::atomic<bool>* giveUp)
{
    TArchiveMemberSink sink(out);
    return ExtractChecked(*this, index, sink, limit, giveUp, [&](TArchiveMemberSink& s) { return ExtractInto(index, s); });
}

TArchiveExtractResult TArchiveReader::ExtractItem(int32_t index, TMemoryStream& out, int64_t limit,
                                                  const std::atomic<bool>* giveUp)
{
    TArchiveMemberSink sink(out);
    const TArchiveExtractResult r =
        ExtractChecked(*this, index, sink, limit, giveUp, [&](TArchiveMemberSink& s) { return ExtractInto(index, s); });
    // Writing leaves the position at the end; the caller reads from the start, and finds position
    // 0 after a failure too.
    out.SetPosition(0);
    return r;
}

// Members are reached by reading headers from the start, so a later index takes a longer walk. The
// handle is freed on the single way out below the loop.
TArchiveExtractResult TLibArchiveReader::ExtractInto(int32_t index, TArchiveMemberSink& out)
{
    struct archive* a = OpenHandle();
    if (!a)
        return TArchiveExtractResult::Failed;
    TArchiveExtractResult result = TArchiveExtractResult::Failed;
    struct archive_entry* e = nullptr;
    int32_t i = 0;
    int r = ARCHIVE_OK;
    while (!out.GaveUp() && ((r = Arc().archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN)) {
        if (i++ != index) {
            Arc().archive_read_data_skip(a);
            continue;
        }
        char buf[64 * 1024];
        // Assumed at the start so that an empty member, whose first read returns 0, succeeds.
        result = TArchiveExtractResult::Ok;
        for (;;) {
            const la_ssize_t n = Arc().archive_read_data(a, buf, sizeof buf);
            if (n == 0)
                break;
            if (n < 0) {
                result = IsPasswordError(a) ? TArchiveExtractResult::WrongPassword : TArchiveExtractResult::Failed;
                break;
            }
            if (!out.Append(buf, n)) {
                // A provisional result: ExtractChecked replaces it with Interrupted or, for a
                // member of known size, Failed.
                result = TArchiveExtractResult::TooLarge;
                break;
            }
        }
        break;
    }
    // Covers a walk that stopped at an unreadable header before reaching the member, where the
    // data loop had no chance to notice a password problem.
    if (result == TArchiveExtractResult::Failed && r != ARCHIVE_OK && r != ARCHIVE_WARN && IsPasswordError(a))
        result = TArchiveExtractResult::WrongPassword;
    Arc().archive_read_free(a);
    return result;
}

// ---- One large extraction at a time ----

namespace {

// held and foregroundWaiting are guarded by lock. giveUp is atomic because extractions poll it
// without taking the lock.
struct LargeGate {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    int32_t foregroundWaiting = 0;
    std::atomic<bool> giveUp{false};
};

LargeGate& TheGate()
{
    // One gate for the whole program, created at first use; C++ makes that creation thread-safe.
    static LargeGate gate;
    return gate;
}

}  // namespace

TLargeExtractionScope::TLargeExtractionScope(bool foreground)
{
    LargeGate& g = TheGate();
    std::unique_lock<std::mutex> lock(g.lock);
    if (foreground) {
        ++g.foregroundWaiting;
        // Raised before waiting so that a background holder polling the flag stops at its next
        // step; the wait releases the lock, which lets that holder's destructor get in.
        g.giveUp = true;
        g.changed.wait(lock, [&g] { return !g.held; });
        --g.foregroundWaiting;
        // With two foreground waiters, the first to pass leaves the count at 1 and the flag up;
        // the last one lowers it, so it does not interrupt the extraction it is about to start.
        g.giveUp = g.foregroundWaiting > 0;
    } else {
        // Also yields to a waiting foreground scope, so a background one cannot slip in when the
        // gate is released.
        g.changed.wait(lock, [&g] { return !g.held && g.foregroundWaiting == 0; });
    }
    g.held = true;
}

TLargeExtractionScope::~TLargeExtractionScope()
{
    LargeGate& g = TheGate();
    {
        std::lock_guard<std::mutex> lock(g.lock);
        g.held = false;
    }
    // Both kinds of waiter share one condition, so all are woken: a single wake-up could reach a
    // background waiter that must go back to sleep while the foreground one stays asleep.
    g.changed.notify_all();
}

// The reference stays valid after a scope ends, because the gate is static.
const std::atomic<bool>& TLargeExtractionScope::GiveUpFlag()
{
    return TheGate().giveUp;
}
