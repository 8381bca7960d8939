// The copy run of an import: each gathered file goes to its named destination through a
// temporary file created exclusively in the destination folder, written and compared with what
// was read, flushed, and only then renamed to its name; a failed, short or cancelled copy leaves no
// file under a final name and keeps an existing one intact. Duplicate names are asked once per
// import; a source that is its own destination is never copied or deleted; originals are deleted
// only when their copy in this run was verified and still matches.
//
// No widgets: the run reports through callbacks, from the thread that runs it, and Cancel may be
// called from any thread.
#pragma once

#include "import/ImportFile.h"
#include "import/ImportNaming.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <vector>

// bytes done, bytes in all (0 when unknown); false stops the transfer.
using TImportProgress = std::function<bool(uint64_t done, uint64_t total)>;
// Writes like write(2); the copy goes through it so that a full disk can be staged.
using TImportWriter = std::function<ssize_t(int fd, const void* data, size_t size)>;

// Where the files of an import come from.
class TImportSource {
public:
    virtual ~TImportSource() = default;
    virtual bool IsDisk() const = 0;
    // Whether the entry's original is still there (disk: the file exists).
    virtual bool Exists(const TMCOject& entry) const = 0;
    // The entry's bytes through write into fd; written counts what was written. False with
    // error set on failure or when progress stopped it. A disk source also reads every piece back
    // from fd and fails when it differs from what was read.
    virtual bool CopyTo(const TMCOject& entry, int fd, const TImportWriter& write, uint64_t& written,
                        const TImportProgress& progress, QString& error) = 0;
    // Whether the file at path holds exactly the entry's bytes.
    virtual bool SameContent(const TMCOject& entry, const QString& path) = 0;
    // Whether the file at path, of the entry's size, is the copy an earlier import made of it:
    // it kept the original's time (a disk's copy also its bytes), or it is the original itself.
    virtual bool IsEarlierCopy(const TMCOject& entry, const QString& path) const = 0;
    // Whether path names the entry's original itself.
    virtual bool IsOriginal(const TMCOject& entry, const QString& path) const = 0;
    virtual bool DeleteOriginal(const TMCOject& entry) = 0;
};

// Files on a disk: SourceFile (or SourcePath) is the file.
class TDiskImportSource : public TImportSource {
public:
    // root: the folder the import reads. A file reached through a link is read only when the
    // link leads inside it; without a root, anywhere.
    explicit TDiskImportSource(const QString& root = {});
    bool IsDisk() const override { return true; }
    bool Exists(const TMCOject& entry) const override;
    bool CopyTo(const TMCOject& entry, int fd, const TImportWriter& write, uint64_t& written,
                const TImportProgress& progress, QString& error) override;
    bool SameContent(const TMCOject& entry, const QString& path) override;
    bool IsEarlierCopy(const TMCOject& entry, const QString& path) const override;
    bool IsOriginal(const TMCOject& entry, const QString& path) const override;
    bool DeleteOriginal(const TMCOject& entry) override;

private:
    // The file the entry's bytes are read from: itself, or where its link leads.
    bool Resolve(const TMCOject& entry, QByteArray& file, QString& error) const;

    QByteArray root_;           // where the root really lies
    std::vector<char> buffer_;  // a piece and its read-back, kept between files
};

// Makes folder with its missing parents; false with the system's reason otherwise.
bool MakeImportFolder(const QString& folder, QString& reason);
// "Failed to create the destination folder: " and the folder, with the reason when known.
QString DestinationFolderError(const QString& folder, const QString& reason);
// The types the import's preview reads directly (".JPG", ".PNG", ...).
bool IsDirectlyReadable(const QString& name);

// Duplicate answers, asked once per import.
enum TDuplicateChoice : int32_t { dcNotAsked = -1, dcCancel = 0, dcRename = 1, dcReplace = 2, dcSkip = 3 };

// Destinations, sequence numbers and statuses of a prepared list. A file whose destination
// folder holds its earlier copy, whatever that copy's name, was imported before and keeps that
// copy as its destination (each copy answers for one file, the one whose bytes it holds where
// several could claim it); a file of the new name that is no copy of it differs. With skipImported the files imported before leave the list.
// progress(index, count) before each file's search for its copy; false stops the preparation
// (the list is then not ready) and the answer is false. Safe off the window's thread.
bool PrepareImportList(TImportFileList& files, const TImportNamingOptions& naming, TSequenceNumbers& numbers,
                       TImportSource& source, bool skipImported,
                       const std::function<bool(size_t index, size_t count)>& progress = {});
// The file whose duplicate question comes before the run: the first of all but the last that
// is not new, when its source and its destination both exist; -1 when none asks.
int32_t FirstDuplicateToAsk(const TImportFileList& files, const TImportSource& source);

struct TImportCounters {
    int32_t Succeeded = 0, Replaced = 0, Skipped = 0, Failed = 0, Deleted = 0;
};

class TImportCopyEngine {
public:
    TImportCopyEngine(TImportFileList& files, TImportSource& source, const TImportNamingOptions& naming);

    // Asked from the running thread at the first duplicate (unless answered before).
    std::function<int32_t(const TMCOject& entry, const QString& existingPath)> AskDuplicate;
    // After each file (its status and destination set), from the running thread.
    std::function<void(size_t index, const TMCOject& entry)> OnFileDone;
    // A large file's per cent while it is copied, from the running thread.
    std::function<void(size_t index, int32_t percent)> OnFilePercent;
    // Whether the viewer shows a file of this name (the first such copy opens afterwards).
    std::function<bool(const QString& path)> IsViewable;
    TImportWriter Write;  // write(2) unless a test stages a failure

    int32_t DuplicateChoice = dcNotAsked;
    TImportCounters Counters;
    QString OpenAfterImport;
    // Why the run stopped before its end ("Failed to create the destination folder: ..."), empty otherwise.
    QString StopMessage;

    // Copies every file in list order; answers false when cancelled or stopped.
    bool Run();
    // Seen between files and between the pieces of a file.
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }

    // Deletes the originals whose copy this run verified, when the copy still matches them;
    // their entries leave the list. Answers how many were deleted.
    int32_t DeleteImportedOriginals();

    ~TImportCopyEngine();

private:
    // A file whose outcome is known but not yet reported; with Fd set, a verified copy in its
    // temporary file that still has to be flushed and take its name.
    struct TPendingCopy {
        size_t Index = 0;
        TMCOject* Entry = nullptr;
        int Fd = -1;
        QByteArray Temp;
        QString Destination;
        bool Replace = false;
    };

    bool CopyOne(size_t index, TMCOject& entry);
    void Fail(TMCOject& entry, const QString& reason);
    // The entry's bytes into a new temporary file beside destination, checked, and queued to
    // take that name; replace allows an existing destination to be replaced.
    bool Transfer(size_t index, TMCOject& entry, const QString& destination, bool replace, QString& error);
    // Queues an outcome already settled (failed, skipped), to be reported in list order.
    void Settle(size_t index, TMCOject& entry);
    // Flushes and names the queued copies and reports every queued file, in list order.
    void Commit();
    bool DestinationTaken(const QString& path) const;
    // The descriptor of a new temporary file in folder (stale ones of killed runs removed
    // there at the folder's first use in this run), or -1 with errno.
    int CreateTemp(const QString& folder, QByteArray& name);

    std::vector<TPendingCopy> pending_;
    QSet<QString> pendingNames_;
    QSet<QString> cleanedFolders_;
    uint64_t pendingBytes_ = 0;

    TImportFileList& files_;
    TImportSource& source_;
    TImportNamingOptions naming_;
    std::atomic<bool> cancelled_{false};
};
