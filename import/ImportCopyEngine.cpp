#include "import/ImportCopyEngine.h"

#include "platform/qt/FileNameBytes.h"
#include "import/ImportGathering.h"
#include "import/ImportLog.h"
#include "platform/core/TSafeFileStream.h"
#include "shell/FileHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QHash>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A piece of a copy and its read-back together stay within the processor's second-level cache.
constexpr size_t CopykPiece = 128 << 10;
// Copies verified in one batch are flushed together and then take their names: the disk writes
// one batch while the next is copied and compared.
constexpr size_t CopykBatchFiles = 16;
constexpr uint64_t CopykBatchBytes = 128ull << 20;
// Files up to this size are copied without a per cent of their own.
constexpr int64_t CopykProgressFrom = 20480000;

QByteArray CopyNative(const QString& path)
{
    return EncodeFileNameBytes(path);
}

QString CopyErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A descriptor closed with its scope.
class TCopyFd {
public:
    explicit TCopyFd(int fd = -1) : fd_(fd) {}
    ~TCopyFd() { Reset(); }
    TCopyFd(const TCopyFd&) = delete;
    TCopyFd& operator=(const TCopyFd&) = delete;
    int Get() const { return fd_; }
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Reads up to size bytes, at offset when it is not negative, retrying short reads; answers the
// count or -1.
ssize_t CopyReadFull(int fd, char* data, size_t size, off_t offset = -1)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t r = offset < 0 ? ::read(fd, data + done, size - done)
                                     : ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

bool CopyWriteFull(const TImportWriter& write, int fd, const char* data, size_t size, QString& error)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t w = write(fd, data + done, size - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            error = w < 0 ? CopyErrnoText(errno) : QStringLiteral("nothing could be written");
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// Byte for byte between two open files from their starts.
bool CopyDescriptorsEqual(int a, int b)
{
    std::unique_ptr<char[]> buffer(new char[2 * CopykPiece]);
    char* const x = buffer.get();
    char* const y = x + CopykPiece;
    if (::lseek(a, 0, SEEK_SET) != 0 || ::lseek(b, 0, SEEK_SET) != 0)
        return false;
    for (;;) {
        const ssize_t ra = CopyReadFull(a, x, CopykPiece);
        const ssize_t rb = CopyReadFull(b, y, CopykPiece);
        if (ra < 0 || rb < 0 || ra != rb)
            return false;
        if (ra == 0)
            return true;
        if (std::memcmp(x, y, static_cast<size_t>(ra)) != 0)
            return false;
    }
}

bool CopyFileExists(const QString& path)
{
    struct stat st {};
    return ::lstat(CopyNative(path).constData(), &st) == 0;
}

int64_t CopyFileSize(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

int64_t CopyFileSize(const QString& path)
{
    return CopyFileSize(CopyNative(path));
}

bool CopySameFile(const QByteArray& a, const QByteArray& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether the two files hold the same bytes.
bool CopyFilesEqual(const QByteArray& a, const QByteArray& b)
{
    TCopyFd fa(::open(a.constData(), O_RDONLY | O_CLOEXEC));
    TCopyFd fb(::open(b.constData(), O_RDONLY | O_CLOEXEC));
    struct stat sa {}, sb {};
    if (fa.Get() < 0 || fb.Get() < 0 || ::fstat(fa.Get(), &sa) != 0 || ::fstat(fb.Get(), &sb) != 0 ||
        !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    return CopyDescriptorsEqual(fa.Get(), fb.Get());
}

// rename that never replaces: a file that appeared meanwhile under the name is kept.
bool CopyRenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link fails just the same on an existing name.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// The copy keeps the original's time, as a file manager's copy would.
bool FinishDiskCopy(int fd, const struct stat& st, uint64_t written, uint64_t total, QString& error)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(fd, times);
    if (written != total) {
        error = QStringLiteral("the original changed while it was copied");
        return false;
    }
    return true;
}

}  // namespace

bool MakeImportFolder(const QString& folder, QString& reason)
{
    std::error_code error;
    const std::filesystem::path path(CopyNative(folder).toStdString());
    std::filesystem::create_directories(path, error);
    if (std::filesystem::is_directory(path))
        return true;
    reason = error ? QString::fromLocal8Bit(error.message()) : QStringLiteral("a file of that name is in the way");
    return false;
}

QString DestinationFolderError(const QString& folder, const QString& reason)
{
    QString text = QStringLiteral("Failed to create the destination folder: ") + folder;
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + ')';
    return text;
}

TDiskImportSource::TDiskImportSource(const QString& root)
{
    if (!root.isEmpty())
        root_ = ResolvedNativePath(CopyNative(root));
}

bool TDiskImportSource::Resolve(const TMCOject& entry, QByteArray& file, QString& error) const
{
    file = NativeSourcePath(entry);
    struct stat st {};
    if (::lstat(file.constData(), &st) != 0) {
        error = CopyErrnoText(errno);
        return false;
    }
    if (!S_ISLNK(st.st_mode))
        return true;
    file = ResolvedNativePath(file);
    if (file.isEmpty()) {
        error = CopyErrnoText(errno);
        return false;
    }
    if (!root_.isEmpty() && !NativePathInside(file, root_)) {
        error = QStringLiteral("it links to a place outside the source");
        return false;
    }
    return true;
}

bool TDiskImportSource::Exists(const TMCOject& entry) const
{
    return CopyFileSize(NativeSourcePath(entry)) >= 0;
}

bool TDiskImportSource::CopyTo(const TMCOject& entry, int fd, const TImportWriter& write, uint64_t& written,
                               const TImportProgress& progress, QString& error)
{
    written = 0;
    QByteArray file;
    if (!Resolve(entry, file, error))
        return false;
    TCopyFd in(::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (in.Get() < 0 || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = in.Get() < 0 ? CopyErrnoText(errno) : QStringLiteral("not a regular file");
        return false;
    }
    ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    // Each piece is read back from the copy and compared while both are still in the processor's
    // cache: reading the original and the copy again afterwards cost more than the copy itself.
    if (buffer_.empty())
        buffer_.resize(2 * CopykPiece);
    char* const piece = buffer_.data();
    char* const back = piece + CopykPiece;
    for (;;) {
        const ssize_t r = CopyReadFull(in.Get(), piece, CopykPiece);
        if (r < 0) {
            error = CopyErrnoText(errno);
            return false;
        }
        if (r == 0)
            break;
        const size_t n = static_cast<size_t>(r);
        if (!CopyWriteFull(write, fd, piece, n, error))
            return false;
        if (CopyReadFull(fd, back, n, static_cast<off_t>(written)) != r || std::memcmp(piece, back, n) != 0) {
            error = QStringLiteral("the copy differs from the original");
            return false;
        }
        written += n;
        if (progress && !progress(written, total)) {
            error = QStringLiteral("cancelled");
            return false;
        }
    }
    return FinishDiskCopy(fd, st, written, total, error);
}

bool TDiskImportSource::SameContent(const TMCOject& entry, const QString& path)
{
    QByteArray file;
    QString error;
    return Resolve(entry, file, error) && CopyFilesEqual(file, CopyNative(path));
}

bool TDiskImportSource::IsEarlierCopy(const TMCOject& entry, const QString& path) const
{
    QByteArray file;
    QString error;
    if (!Resolve(entry, file, error))
        return false;
    const QByteArray copy = CopyNative(path);
    if (CopySameFile(file, copy))
        return true;
    // The copy kept the original's time: comparing bytes is left for the few that match it.
    struct stat a {}, b {};
    return ::stat(file.constData(), &a) == 0 && ::stat(copy.constData(), &b) == 0 && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && CopyFilesEqual(file, copy);
}

bool TDiskImportSource::IsOriginal(const TMCOject& entry, const QString& path) const
{
    QByteArray file;
    QString error;
    return Resolve(entry, file, error) && CopySameFile(file, CopyNative(path));
}

bool TDiskImportSource::DeleteOriginal(const TMCOject& entry)
{
    const QByteArray file = NativeSourcePath(entry);
    struct stat st {};
    return ::unlink(file.constData()) == 0 && ::lstat(file.constData(), &st) != 0;
}

bool IsDirectlyReadable(const QString& name)
{
    static const QString list = QStringLiteral(".JPG;.JPE;.JPEG;.BMP;.GIF;.TIF;.TIFF;.CUR;.ICO;.PNG;.PCX;.JP2;.J2K;.TGA;.PPM;.WMF;");
    const QString ext = ImportFileExt(name).toUpper();
    return !ext.isEmpty() && list.contains(ext + ';');
}

bool PrepareImportList(TImportFileList& files, const TImportNamingOptions& naming, TSequenceNumbers& numbers,
                       TImportSource& source, bool skipImported,
                       const std::function<bool(size_t index, size_t count)>& progress)
{
    // The files of each destination folder by size, listed at the folder's first use.
    QHash<QString, QMultiHash<int64_t, QString>> listings;
    auto listing = [&](const QString& folder) -> const QMultiHash<int64_t, QString>& {
        auto it = listings.find(folder);
        if (it != listings.end())
            return it.value();
        // Listed by the names' bytes: a copy named by bytes that are not UTF-8 is found too.
        QMultiHash<int64_t, QString> bySize;
        std::vector<TNativeFolderEntry> entries;
        ListNativeFolder(CopyNative(folder), true, entries);
        const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        for (const TNativeFolderEntry& e : entries)
            if (S_ISREG(e.Own.st_mode) && !TSafeFileStream::IsTempName(e.Name.toStdString()))
                bySize.insert(e.Own.st_size, base + DecodeFileNameBytes(e.Name));
        return listings.insert(folder, bySize).value();
    };
    // The copies each file may have; a copy that several files may have (a burst of photos of
    // one size in one second, from a device whose copies are known by size and time) answers
    // for the one whose bytes it holds. Each copy answers for one file.
    const size_t n = files.size();
    std::vector<QStringList> found(n);
    QHash<QString, int> askedFor;
    for (size_t i = 0; i < n; ++i) {
        if (progress && !progress(i, 2 * n))
            return false;
        TMCOject& f = *files[i];
        f.EarlierCopy.clear();
        if (source.IsDisk()) {
            f.Size = std::max<int64_t>(0, CopyFileSize(NativeSourcePath(f)));
            f.DateText = ImportDateText(f.Date);
        }
        // A device that does not tell a file's size gives nothing to know its copy by.
        if (!source.IsDisk() && f.Size <= 0)
            continue;
        for (const QString& candidate : listing(ImportSubfolderPath(f, naming)).values(f.Size))
            if (source.IsEarlierCopy(f, candidate)) {
                found[i] << candidate;
                ++askedFor[candidate];
            }
    }
    QSet<QString> claimed;
    for (size_t i = 0; i < n; ++i) {
        if (progress && !progress(n + i, 2 * n))
            return false;
        TMCOject& f = *files[i];
        for (const QString& candidate : found[i]) {
            if (claimed.contains(candidate))
                continue;
            if ((found[i].size() > 1 || askedFor[candidate] > 1) && !source.SameContent(f, candidate))
                continue;
            f.EarlierCopy = candidate;
            claimed.insert(candidate);
            break;
        }
    }
    AssignSequenceNumbers(files, naming, numbers);
    for (auto& f : files) {
        if (!f->EarlierCopy.isEmpty()) {
            f->DestinationPath = f->EarlierCopy;
            f->Status = isImportedBefore;
            continue;
        }
        f->DestinationPath = ImportSubfolderPath(*f, naming) + ExpandImportFileName(*f, 0, false, naming);
        // A file of the new name that is not this one's copy is another picture.
        f->Status = CopyFileSize(f->DestinationPath) < 0 || !source.Exists(*f) ? isNew : isDiffSize;
    }
    if (skipImported)
        std::erase_if(files, [](const auto& f) { return f->Status == isImportedBefore; });
    return true;
}

int32_t FirstDuplicateToAsk(const TImportFileList& files, const TImportSource& source)
{
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        const TMCOject& f = *files[i];
        if (f.Status == isNew)
            continue;
        if (!source.Exists(f) || !CopyFileExists(f.DestinationPath))
            return -1;
        return static_cast<int32_t>(i);
    }
    return -1;
}

TImportCopyEngine::TImportCopyEngine(TImportFileList& files, TImportSource& source, const TImportNamingOptions& naming)
    : Write(::write), files_(files), source_(source), naming_(naming)
{
    IsViewable = [](const QString& path) { return IsDirectlyReadable(path); };
}

void TImportCopyEngine::Fail(TMCOject& entry, const QString& reason)
{
    ++Counters.Failed;
    entry.Status = isFailed;
    entry.Copied = false;
    entry.Verified = false;
    entry.FailReason = reason;
    qCWarning(lcImport, "%s: %s", qUtf8Printable(entry.SourcePath), qUtf8Printable(reason));
}

bool TImportCopyEngine::Run()
{
    for (size_t i = 0; i < files_.size(); ++i) {
        if (cancelled_ || !CopyOne(i, *files_[i]))
            break;
        if (pending_.size() >= CopykBatchFiles || pendingBytes_ >= CopykBatchBytes)
            Commit();
    }
    // What was copied and verified before a cancel still takes its name.
    Commit();
    return !cancelled_;
}

bool TImportCopyEngine::DestinationTaken(const QString& path) const
{
    return CopyFileExists(path) || pendingNames_.contains(path);
}

void TImportCopyEngine::Settle(size_t index, TMCOject& entry)
{
    TPendingCopy done;
    done.Index = index;
    done.Entry = &entry;
    pending_.push_back(std::move(done));
}

bool TImportCopyEngine::CopyOne(size_t index, TMCOject& entry)
{
    const QString root = naming_.FixedDestination.isEmpty() ? naming_.DestinationFolder : naming_.FixedDestination;
    const QString folder = ImportSubfolderPath(entry, naming_);
    // A file imported before meets its earlier copy, whatever that copy is named.
    QString destination =
        entry.EarlierCopy.isEmpty() ? folder + ExpandImportFileName(entry, 0, false, naming_) : entry.EarlierCopy;
    if (!IsInsideFolder(destination, root)) {
        Fail(entry, QStringLiteral("its name leads outside the destination"));
        Settle(index, entry);
        return true;
    }
    const QString parent = QFileInfo(destination).path();
    QString reason;
    if (!MakeImportFolder(parent, reason)) {
        StopMessage = DestinationFolderError(folder, reason);
        cancelled_ = true;
        return false;
    }
    // A picked folder imported into itself without renaming: the original is the destination.
    if (source_.IsOriginal(entry, destination)) {
        Fail(entry, QStringLiteral("the file is its own destination"));
        Settle(index, entry);
        return true;
    }
    bool existed = DestinationTaken(destination);
    if (existed) {
        if (DuplicateChoice == dcNotAsked)
            DuplicateChoice = AskDuplicate ? AskDuplicate(entry, destination) : dcRename;
        switch (DuplicateChoice) {
        case dcCancel: cancelled_ = true; return false;
        case dcSkip:
            ++Counters.Skipped;
            entry.Status = isSkipped;
            Settle(index, entry);
            return true;
        case dcRename:
            for (int32_t k = 2; existed; ++k) {
                destination = folder + ExpandImportFileName(entry, k, false, naming_);
                existed = DestinationTaken(destination);
            }
            break;
        default: break;
        }
    }
    entry.DestinationPath = destination;
    QString error;
    if (!Transfer(index, entry, destination, existed, error)) {
        if (cancelled_)
            return false;
        Fail(entry, error);
        Settle(index, entry);
    }
    return true;
}

int TImportCopyEngine::CreateTemp(const QString& folder, QByteArray& name)
{
    std::filesystem::path temp;
    const bool firstUse = !cleanedFolders_.contains(folder);
    cleanedFolders_.insert(folder);
    const int fd = TSafeFileStream::CreateTemp(std::filesystem::path(CopyNative(folder).toStdString()), temp, firstUse);
    name = QByteArray::fromStdString(temp.string());
    return fd;
}

bool TImportCopyEngine::Transfer(size_t index, TMCOject& entry, const QString& destination, bool replace,
                                 QString& error)
{
    const QString folder = QFileInfo(destination).path();
    TPendingCopy copy;
    TCopyFd fd(CreateTemp(folder, copy.Temp));
    if (fd.Get() < 0) {
        error = CopyErrnoText(errno);
        return false;
    }
    bool kept = false;
    struct TTempGuard {
        const QByteArray& path;
        bool& keep;
        ~TTempGuard()
        {
            if (!keep)
                ::unlink(path.constData());
        }
    } guard{copy.Temp, kept};

    const bool large = entry.Size > CopykProgressFrom;
    int32_t lastPercent = -1;
    const TImportProgress progress = [&](uint64_t done, uint64_t total) {
        if (large && OnFilePercent && total > 0) {
            const int32_t p = static_cast<int32_t>(std::min<uint64_t>(100, (done * 100 + total / 2) / total));
            if (p != lastPercent)
                OnFilePercent(index, lastPercent = p);
        }
        return !cancelled_.load();
    };
    uint64_t written = 0;
    if (!source_.CopyTo(entry, fd.Get(), Write, written, progress, error))
        return false;
    // The disk starts writing now; the batch's flush then waits only for what is left.
    ::sync_file_range(fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || static_cast<uint64_t>(st.st_size) != written) {
        error = QStringLiteral("the copy is shorter than what was read");
        return false;
    }
    // A device's word on the size is checked against what arrived; a disk file's pieces were
    // compared as they were copied.
    if (source_.IsDisk()) {
        entry.Size = static_cast<int64_t>(written);
    } else if (entry.Size > 0 && written != static_cast<uint64_t>(entry.Size)) {
        error = QStringLiteral("%1 of %2 bytes arrived").arg(written).arg(entry.Size);
        return false;
    } else if (entry.Size <= 0) {
        entry.Size = static_cast<int64_t>(written);
    }
    kept = true;
    copy.Index = index;
    copy.Entry = &entry;
    copy.Fd = fd.Release();
    copy.Destination = destination;
    copy.Replace = replace;
    pendingNames_.insert(destination);
    pendingBytes_ += written;
    pending_.push_back(std::move(copy));
    return true;
}

void TImportCopyEngine::Commit()
{
    for (TPendingCopy& p : pending_) {
        TMCOject& entry = *p.Entry;
        if (p.Fd >= 0) {
            // Flushed before it takes its name: a name never shows a copy the disk does not hold.
            QString error;
            bool ok = ::fdatasync(p.Fd) == 0;
            if (!ok)
                error = CopyErrnoText(errno);
            if (::close(p.Fd) != 0 && ok) {
                ok = false;
                error = CopyErrnoText(errno);
            }
            const QByteArray target = CopyNative(p.Destination);
            if (ok && !(p.Replace ? ::rename(p.Temp.constData(), target.constData()) == 0
                                  : CopyRenameNoReplace(p.Temp, target))) {
                ok = false;
                error = CopyErrnoText(errno);
            }
            if (!ok) {
                ::unlink(p.Temp.constData());
                Fail(entry, error);
            } else {
                entry.Copied = entry.Verified = true;
                entry.FailReason.clear();
                ++Counters.Succeeded;
                // The viewer opens names that are text; a name kept by its bytes is not one.
                if (OpenAfterImport.isEmpty() && IsViewable && IsViewable(p.Destination) &&
                    ShownFileName(p.Destination) == p.Destination)
                    OpenAfterImport = p.Destination;
                if (p.Replace)
                    ++Counters.Replaced;
                entry.Status = p.Replace ? isReplaced : isImported;
                if (!source_.IsDisk() && entry.Date > 0)
                    SetFileDateLocal(p.Destination, entry.Date);
            }
        }
    }
    // The names themselves reach the disk before anyone may delete an original: a crash would
    // otherwise leave the copy only under its temporary name.
    QSet<QString> folders;
    for (const TPendingCopy& p : pending_)
        if (p.Fd >= 0 && p.Entry->Verified)
            folders.insert(QFileInfo(p.Destination).path());
    for (const QString& folder : folders) {
        TCopyFd dir(::open(CopyNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() >= 0 && ::fsync(dir.Get()) == 0)
            continue;
        qCWarning(lcImport, "%s: the folder could not be flushed: %s", qUtf8Printable(folder),
                  qUtf8Printable(CopyErrnoText(errno)));
        for (const TPendingCopy& p : pending_)
            if (p.Fd >= 0 && QFileInfo(p.Destination).path() == folder)
                p.Entry->Verified = false;  // imported, but its original stays
    }
    for (const TPendingCopy& p : pending_)
        if (OnFileDone)
            OnFileDone(p.Index, *p.Entry);
    pending_.clear();
    pendingNames_.clear();
    pendingBytes_ = 0;
}

int32_t TImportCopyEngine::DeleteImportedOriginals()
{
    Counters.Deleted = 0;
    for (size_t i = files_.size(); i-- > 0;) {
        TMCOject& f = *files_[i];
        if (!f.Verified || (f.Status != isImported && f.Status != isReplaced))
            continue;
        // The copy must still be there and still match; never the original itself.
        if (source_.IsOriginal(f, f.DestinationPath))
            continue;
        if (!source_.SameContent(f, f.DestinationPath))
            continue;
        if (!source_.DeleteOriginal(f))
            continue;
        ++Counters.Deleted;
        files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return Counters.Deleted;
}

TImportCopyEngine::~TImportCopyEngine()
{
    // A run stopped by an error before its commit: the queued copies go with their temporary files.
    for (TPendingCopy& p : pending_)
        if (p.Fd >= 0) {
            ::close(p.Fd);
            ::unlink(p.Temp.constData());
        }
}
