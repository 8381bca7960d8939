// Browsing an archive like a folder: deciding what kind of archive a file is, listing its image
// members, grouping them into a folder tree, the current folder's list, the bytes of the shown
// member, and the position history. The viewer frame owns one and forwards to it; the frame
// itself decodes and shows the bytes (ViewerArchive.cpp).
#pragma once

#include "viewer/archive/ArchivePasswords.h"
#include "viewer/archive/ArchivePositionHistory.h"
#include "viewer/archive/ArchiveReader.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TFImageViewer;
class TMemoryStream;

// One node of the archive's folder tree. Nodes are addressed by their absolute index, their
// position in the tree's flat (pre-order) order.
struct TArchiveTreeNode {
    QString Text;
    int32_t Parent = -1;
    std::vector<int32_t> Children;  // node ids in insertion order
    int32_t Folder = -1;            // index in Folders; -1: an intermediate folder without images
};

struct TArchiveFolder {
    QString Path;         // "\" for the root, else ends with "\"
    QStringList Entries;  // entry strings in sorted order
};

// The archive entry string: member path, size (at least 12 digits) and item index (at least 8).
QString MakeArchiveEntry(const QString& path, int64_t size, int32_t index);
struct TArchiveEntryParts {
    QString Path;
    int64_t Size = 0;
    int32_t Index = 0;
};
TArchiveEntryParts ParseArchiveEntry(const QString& entry);
// Natural order of entry strings, letters without case.
int CompareArchiveEntries(const QString& a, const QString& b);
// "\" followed by the folder path's components.
QStringList SplitArchivePath(const QString& folderPath);

// EncryptedRar: a RAR whose names or pictures are encrypted, which cannot be read here.
enum class TArchiveOpenResult { Opened, NotSupported, InvalidPassword, NoImages, Cancelled, EncryptedRar };

class TArchiveBrowser {
public:
    explicit TArchiveBrowser(const QStringList& extensionList);
    ~TArchiveBrowser();

    TArchivePasswords Passwords;
    TArchivePositionHistory History;

    // The archive kind of a file by its extension (".ZIP" ...), or by probing its content when
    // the extension is none of the six; empty when it is no archive this program reads.
    QString DetectArchiveKind(const QString& path);
    static bool IsKnownKind(const QString& kind);

    // Lists the archive; on Opened the tree is built and StartNode/StartIndex say where to begin.
    // kind: the archive kind found by DetectArchiveKind.
    TArchiveOpenResult Open(const QString& path, const QString& kind);
    // The next (previous) tree node after (before) the current one that holds images, by the
    // wrap rules of list navigation; -1 none.
    int32_t NextFolderNode(bool wrap) const;
    int32_t PreviousFolderNode(bool wrap) const;
    void Close();

    // ---- The open archive ----
    QString ArchivePath;
    QString Kind;
    bool UseSevenZip = false;
    int32_t ArchiveImageCount = 0;
    QStringList Entries;  // sorted
    std::vector<TArchiveFolder> Folders;
    std::vector<TArchiveTreeNode> Nodes;  // id 0 is the root
    std::vector<int32_t> FlatOrder;       // absolute index -> node id
    int32_t TreeNodeCount = 0;
    int32_t CurrentTreeNode = -1;
    bool PrevFolderAvailable = false, NextFolderAvailable = false;
    bool ShowLastOnFolderChange = false;
    bool FirstMemberShown = false;
    bool MemberExtracted = false;
    int32_t StartNode = -1;   // absolute index of the folder to show first
    int32_t StartIndex = -1;  // file index in it, -1 the first (or last) member

    void BuildArchiveTree(const QStringList& entries, const QString& archiveName);
    // The entry list of the node at an absolute index; nullptr for a node without images.
    const QStringList* NodeEntries(int32_t absIndex) const;
    // The first node (in tree order) whose list holds an image; -1 none.
    int32_t FirstFolderWithImages() const;
    void UpdateArchiveFolderNeighbours(bool zipAutoJump, bool repeatMode);

    // ---- The member's bytes ----
    std::shared_ptr<TMemoryStream> ArchiveStream;
    QString ShownMemberName;
    int32_t ShownMemberIndex = 0;
    int64_t ShownMemberSize = 0;
    double ShownMemberTime = 0;
    // Extracts a member into ArchiveStream (capped in memory); sizes above the trusted limit
    // count as unknown.
    TArchiveExtractResult ExtractMember(const QString& name, int32_t itemIndex, int64_t size);

    // The reader of the open archive (the thumbnails thread opens its own).
    TArchiveReader* Reader() const { return reader_.get(); }
    // Fresh readers for the open archive, answering the stored password, never asking; any
    // thread may call the factory, which does not depend on this browser's later state.
    std::function<std::unique_ptr<TArchiveReader>()> SecondReaderFactory() const;

private:
    static std::unique_ptr<TArchiveReader> MakeReader(const QString& kind, bool sevenZip);
    // The shown member's stream becomes the memory the next member is extracted into.
    void KeepMemberMemory();
    std::shared_ptr<TMemoryStream> spare_;
    QStringList extensionList_;
    std::unique_ptr<TArchiveReader> reader_;
};
