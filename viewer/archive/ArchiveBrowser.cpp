/*
 * Turns an archive on disk into sorted entry strings, a folder tree over them and the bytes of one
 * member at a time. Open lists the members through one of two readers, keeps the reader that
 * worked in reader_, and lets BuildArchiveTree group the entries. The folder searches and
 * NodeEntries then work on absolute indexes, which lead through FlatOrder to Nodes and from there
 * to Folders. ExtractMember needs the reader left by Open, so it fails before a successful Open
 * and after Close. SecondReaderFactory copies what it needs, so its readers share nothing with
 * reader_.
 */
#include "viewer/archive/ArchiveBrowser.h"
#include "viewer/files/FileList.h"

#include "platform/core/Streams.h"
#include "viewer/archive/SevenZipBinding.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>

// The tail is twenty characters as long as index has at most eight digits, and ParseArchiveEntry
// cuts exactly that many from the end. For example "a\b.jpg" with size 1234 and index 5 becomes
// "a\b.jpg" + "000000001234" + "00000005". Negative values become 0.
QString MakeArchiveEntry(const QString& path, int64_t size, int32_t index)
{
    // Sizes are kept whole (64-bit): a member of 2 GiB or more keeps its real size. A claim
    // past twelve digits is no size worth keeping and would push a digit into the name.
    return path + QStringLiteral("%1").arg(std::clamp<int64_t>(size, 0, 999999999999LL), 12, 10, QLatin1Char('0')) +
           QStringLiteral("%1").arg(std::max(0, index), 8, 10, QLatin1Char('0'));
}

// Works from the end of the string, so digits in the path do no harm. A string shorter than the
// tail is taken as a bare path with size and index 0.
TArchiveEntryParts ParseArchiveEntry(const QString& entry)
{
    TArchiveEntryParts parts;
    if (entry.size() < 20) {
        parts.Path = entry;
        return parts;
    }
    parts.Path = entry.left(entry.size() - 20);
    bool ok = false;
    const qlonglong size = entry.mid(entry.size() - 20, 12).toLongLong(&ok);
    parts.Size = ok && size > 0 ? size : 0;
    const int index = entry.right(8).toInt(&ok);
    parts.Index = ok && index > 0 ? index : 0;
    return parts;
}

// The size and index digits take part in the comparison too, as whole entry strings are compared
// and not just paths.
int CompareArchiveEntries(const QString& a, const QString& b)
{
    return CompareNatural(a.toUpper(), b.toUpper());
}

// "a/b" gives "\", "a", "b"; an empty path or "\" gives the root alone. BuildArchiveTree relies on
// element 0 being the root and starts its walk at 1.
QStringList SplitArchivePath(const QString& folderPath)
{
    QStringList parts{QStringLiteral("\\")};
    QString p = folderPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!p.endsWith(QLatin1Char('\\')))
        p += QLatin1Char('\\');
    // A leading separator is skipped, otherwise it would yield an empty component after the root.
    // The closing separator added above makes every search in the loop succeed.
    int i = p.startsWith(QLatin1Char('\\')) ? 1 : 0;
    while (i < p.size()) {
        const int j = int(p.indexOf(QLatin1Char('\\'), i));
        parts << p.mid(i, j - i);
        i = j + 1;
    }
    return parts;
}

namespace {
bool NodeHoldsImages(const TArchiveBrowser& b, int32_t j);

// The members of a RAR archive whose data is encrypted, by their grouping paths. libarchive
// marks those of RAR 4 only; the format library lists both versions (it cannot unpack them) and
// is never let ask for a password here.
QSet<QString> EncryptedRarMembers(const QString& path)
{
    // The first handler that opens the file decides the answer. An empty set therefore means
    // either that nothing is encrypted or that no handler could read the listing.
    QSet<QString> encrypted;
    for (const TSevenZipHandler h : {TSevenZipHandler::Rar5, TSevenZipHandler::Rar}) {
        std::unique_ptr<TArchiveReader> r = CreateSevenZipReader(h);
        if (!r)
            break;
        r->SetPasswordHandler(TArchivePasswords::StoredHandler(QString(), true));
        if (!r->OpenArchiveFile(path))
            continue;
        // Grouping paths are the common key: Open looks its own members up by the same function,
        // because the two readers' path strings need not be equal.
        for (int32_t i = 0; i < r->ItemCount(); ++i)
            if (r->Item(i).Encrypted)
                encrypted.insert(ArchiveGroupingPath(r->Item(i).Path));
        break;
    }
    return encrypted;
}
}

TArchiveBrowser::TArchiveBrowser(const QStringList& extensionList) : extensionList_(extensionList) {}
TArchiveBrowser::~TArchiveBrowser() = default;

bool TArchiveBrowser::IsKnownKind(const QString& kind)
{
    static const QStringList kinds{QStringLiteral(".ZIP"), QStringLiteral(".RAR"), QStringLiteral(".7Z"),
                                   QStringLiteral(".CBR"), QStringLiteral(".CBZ"), QStringLiteral(".CB7")};
    return kinds.contains(kind);
}

// Every kind that is neither RAR nor 7z falls to the Zip handler. The result can be null when
// sevenZip is set, so callers must test it.
std::unique_ptr<TArchiveReader> TArchiveBrowser::MakeReader(const QString& kind, bool sevenZip)
{
    if (!sevenZip)
        return std::make_unique<TLibArchiveReader>();
    const bool rar = kind == QLatin1String(".RAR") || kind == QLatin1String(".CBR");
    const bool sz = kind == QLatin1String(".7Z") || kind == QLatin1String(".CB7");
    return CreateSevenZipReader(rar ? TSevenZipHandler::Rar : sz ? TSevenZipHandler::SevenZip : TSevenZipHandler::Zip);
}

QString TArchiveBrowser::DetectArchiveKind(const QString& path)
{
    // A known extension is believed without opening the file; only other names are probed by
    // content.
    const QString ext = ArchiveUpperExtension(path);
    if (IsKnownKind(ext))
        return ext;
    // The format library's handlers first, in the order Zip, Rar, 7z.
    const std::pair<TSevenZipHandler, const char*> handlers[] = {
        {TSevenZipHandler::Zip, ".ZIP"}, {TSevenZipHandler::Rar, ".RAR"}, {TSevenZipHandler::SevenZip, ".7Z"}};
    for (const auto& [h, kind] : handlers) {
        std::unique_ptr<TArchiveReader> r = CreateSevenZipReader(h);
        if (!r)
            break;  // no format library: the other reader probes alone
        r->SetPasswordHandler(Passwords.ProbeHandler(path));
        // A handler must also report at least one item. An archive that opens empty is passed on
        // to the next handler.
        if (r->OpenArchiveFile(path) && r->ItemCount() > 0)
            return QString::fromLatin1(kind);
    }
    // Once a probe has asked for a password the search ends with no kind, so the second reader
    // does not ask for the same file again.
    if (Passwords.ProbePasswordAsked)
        return {};
    TLibArchiveReader probe;
    probe.SetPasswordHandler(Passwords.ProbeHandler(path));
    if (probe.OpenArchiveFile(path))
        return probe.Kind();
    return {};
}

// Clears the passwords and the spare memory as well, so a caller that still needs either must take
// it out first, as Open does. UseSevenZip, StartNode and StartIndex keep their old values until
// the next Open.
void TArchiveBrowser::Close()
{
    reader_.reset();
    ArchivePath.clear();
    Kind.clear();
    Entries.clear();
    Folders.clear();
    Nodes.clear();
    FlatOrder.clear();
    TreeNodeCount = 0;
    CurrentTreeNode = -1;
    ArchiveImageCount = 0;
    PrevFolderAvailable = NextFolderAvailable = false;
    FirstMemberShown = MemberExtracted = false;
    ArchiveStream.reset();
    spare_.reset();
    ShownMemberName.clear();
    ShownMemberIndex = 0;
    ShownMemberSize = 0;
    ShownMemberTime = 0;
    History.Key.clear();
    Passwords.Forget();
}

// path and kind must not refer to this object's own ArchivePath and Kind: Close empties those
// before the arguments are read.
TArchiveOpenResult TArchiveBrowser::Open(const QString& path, const QString& kind)
{
    // The next archive's members are extracted into the memory of the last one shown.
    KeepMemberMemory();
    std::shared_ptr<TMemoryStream> spare = std::move(spare_);
    Close();
    spare_ = std::move(spare);
    ArchivePath = path;
    Kind = kind;
    // Comes after Close, since Close ends with Passwords.Forget.
    Passwords.TakeProbeAnswer();
    bool encryptedRar = false;
    QSet<QString> encryptedPaths;
    const QStringList listed = [&] {
        QStringList out;
        // The format library lists ZIP, 7z and their comic-book twins; RAR members cannot be
        // unpacked through it here, so RAR always goes to the other reader.
        const bool rar = Kind == QLatin1String(".RAR") || Kind == QLatin1String(".CBR");
        std::unique_ptr<TArchiveReader> r = rar ? nullptr : MakeReader(Kind, true);
        UseSevenZip = false;
        if (r) {
            r->SetPasswordHandler(Passwords.ListHandler(path));
            UseSevenZip = r->OpenArchiveFile(path) && r->ItemCount() > 0;
        }
        // Tells a format library that is absent from one that refused the file. In the first case
        // even a ".7Z" gets its try with the other reader.
        const bool libraryMissing = !r && !rar;
        // A ".7Z" file that the format library cannot open has no second chance.
        if (!UseSevenZip && (Kind != QLatin1String(".7Z") || libraryMissing) && !Passwords.PasswordCancelled) {
            auto lib = std::make_unique<TLibArchiveReader>();
            lib->SetPasswordHandler(Passwords.ListHandler(path));
            const bool opened = lib->OpenArchiveFile(path);
            // Read before the result of the opening is looked at, so that a RAR which fails to
            // open because of encryption is still reported as EncryptedRar below.
            encryptedRar = lib->EncryptedRar();
            if (opened && rar) {
                encryptedPaths = EncryptedRarMembers(path);
                encryptedRar = encryptedRar || !encryptedPaths.isEmpty();
            }
            r = opened ? std::move(lib) : nullptr;
        } else if (!UseSevenZip) {
            r.reset();
        }
        if (!r)
            return out;
        for (int32_t i = 0; i < r->ItemCount(); ++i) {
            const TArchiveItem& it = r->Item(i);
            // Members that no reader here can decrypt are not offered.
            if (it.IsFolder || (encryptedRar && (it.Encrypted || encryptedPaths.contains(ArchiveGroupingPath(it.Path)))) ||
                !extensionList_.contains(ArchiveUpperExtension(it.Path)))
                continue;
            out << MakeArchiveEntry(it.Path, it.Size, it.Index);
        }
        // Set even when no member passed the filter. An empty list with a reader present thus
        // means that the listing was read but held no pictures.
        reader_ = std::move(r);
        return out;
    }();
    // The flags are copied before Close, which forgets the passwords and drops reader_. Cancelling
    // outranks encryption, and a wrong password is reported only when a password was in play and
    // no listing could be read.
    if (listed.isEmpty()) {
        const bool passwordSet = !Passwords.ArchivePassword.trimmed().isEmpty() || Passwords.ArchiveRefused;
        const bool cancelled = Passwords.PasswordCancelled;
        const bool headerRead = reader_ != nullptr;
        Close();
        if (cancelled)
            return TArchiveOpenResult::Cancelled;
        if (encryptedRar)
            return TArchiveOpenResult::EncryptedRar;
        return passwordSet && !headerRead ? TArchiveOpenResult::InvalidPassword : TArchiveOpenResult::NoImages;
    }
    Entries = listed;
    // Sorting also brings most entries of one folder together, which lets BuildArchiveTree skip
    // its folder search for them.
    std::sort(Entries.begin(), Entries.end(),
              [](const QString& a, const QString& b) { return CompareArchiveEntries(a, b) < 0; });
    ArchiveImageCount = int32_t(Entries.size());
    BuildArchiveTree(Entries, QFileInfo(path).fileName());

    const int64_t diskSize = QFileInfo(path).size();
    // Without a readable size there is no key, as name and picture count alone would tell archives
    // apart poorly.
    History.Key = diskSize > 0 ? TArchivePositionHistory::HistoryKey(QFileInfo(path).fileName(), diskSize,
                                                                     ArchiveImageCount)
                               : QString();
    if (!History.Loaded)
        History.Load();
    StartNode = -1;
    StartIndex = -1;
    if (const auto pos = History.Find()) {
        // A stored position counts only if its node still has a list and the file index lies
        // inside it; otherwise the first folder with images is used and StartIndex stays -1.
        const QStringList* list = NodeEntries(pos->Node);
        if (list && list->size() > pos->File) {
            StartNode = pos->Node;
            StartIndex = pos->File;
        }
    }
    if (StartNode < 0)
        StartNode = FirstFolderWithImages();
    return TArchiveOpenResult::Opened;
}

// Collects the folders first, then makes the nodes, then the flat order. A lone member with
// grouping path "a\b\1.jpg" gives the folders "\" and "a\b\", and the nodes root, "a" with Folder
// -1 and "b" with Folder 1. The root has folder 0 even when that list is empty.
void TArchiveBrowser::BuildArchiveTree(const QStringList& entries, const QString& archiveName)
{
    Folders.clear();
    Nodes.clear();
    Folders.push_back({QStringLiteral("\\"), {}});
    Nodes.push_back({archiveName, -1, {}, 0});
    QString previous;
    bool first = true;
    int current = 0;
    for (const QString& e : entries) {
        const QString s = ArchiveGroupingPath(ParseArchiveEntry(e).Path);
        const int cut = int(std::max(s.lastIndexOf(QLatin1Char('\\')), s.lastIndexOf(QLatin1Char(':'))));
        QString folder = cut >= 0 ? s.left(cut + 1) : QString();
        if (folder.isEmpty())
            folder = QStringLiteral("\\");
        // The linear search runs only when the folder differs from the previous entry's. Folder
        // paths are matched without case, and the first spelling met is the one kept.
        if (first || folder != previous) {
            first = false;
            previous = folder;
            current = -1;
            for (size_t i = 0; i < Folders.size(); ++i)
                if (Folders[i].Path.compare(folder, Qt::CaseInsensitive) == 0) {
                    current = int(i);
                    break;
                }
            if (current < 0) {
                Folders.push_back({folder, {}});
                current = int(Folders.size()) - 1;
            }
        }
        Folders[size_t(current)].Entries << e;
    }
    // Nodes of each folder path; names match exactly (case matters) against existing nodes.
    for (size_t f = 1; f < Folders.size(); ++f) {
        const QStringList parts = SplitArchivePath(Folders[f].Path);
        int node = 0;
        for (int i = 1; i < parts.size(); ++i) {
            int child = -1;
            for (int c : Nodes[size_t(node)].Children)
                if (Nodes[size_t(c)].Text == parts[i]) {
                    child = c;
                    break;
                }
            if (child < 0) {
                Nodes.push_back({parts[i], node, {}, -1});
                child = int(Nodes.size()) - 1;
                Nodes[size_t(node)].Children.push_back(child);
            }
            // Only the last component owns the folder's list; the nodes passed on the way keep
            // Folder -1 unless a folder of their own claims them.
            if (i == parts.size() - 1)
                Nodes[size_t(child)].Folder = int32_t(f);
            node = child;
        }
    }
    FlatOrder.clear();
    // Pre-order walk with an explicit stack. Children are pushed in reverse so the first one is
    // popped first: a root with children a and b, where a holds c, gives root, a, c, b.
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        FlatOrder.push_back(n);
        const auto& ch = Nodes[size_t(n)].Children;
        for (auto it = ch.rbegin(); it != ch.rend(); ++it)
            stack.push_back(*it);
    }
    TreeNodeCount = int32_t(FlatOrder.size());
}

// The pointer leads into Folders and is good only until the next BuildArchiveTree or Close.
const QStringList* TArchiveBrowser::NodeEntries(int32_t absIndex) const
{
    if (absIndex < 0 || absIndex >= int32_t(FlatOrder.size()))
        return nullptr;
    const int folder = Nodes[size_t(FlatOrder[size_t(absIndex)])].Folder;
    return folder < 0 ? nullptr : &Folders[size_t(folder)].Entries;
}

int32_t TArchiveBrowser::FirstFolderWithImages() const
{
    for (int32_t j = 0; j < TreeNodeCount; ++j)
        if (const QStringList* l = NodeEntries(j); l && !l->isEmpty())
            return j;
    return -1;
}

void TArchiveBrowser::UpdateArchiveFolderNeighbours(bool zipAutoJump, bool repeatMode)
{
    PrevFolderAvailable = NextFolderAvailable = false;
    if (ArchivePath.isEmpty() || !zipAutoJump)
        return;
    int counted = 0;
    for (int32_t j = 0; j < TreeNodeCount; ++j) {
        const QStringList* l = NodeEntries(j);
        if (!l)
            continue;
        // Counts nodes that have a list, the root among them even if its list is empty. With
        // repeat on, two such nodes are enough to offer both directions.
        ++counted;
        if (!l->isEmpty()) {
            if (j < CurrentTreeNode)
                PrevFolderAvailable = true;
            if (j > CurrentTreeNode)
                NextFolderAvailable = true;
        }
    }
    if (repeatMode && counted >= 2)
        PrevFolderAvailable = NextFolderAvailable = true;
}

namespace {
bool NodeHoldsImages(const TArchiveBrowser& b, int32_t j)
{
    const QStringList* l = b.NodeEntries(j);
    return l && !l->isEmpty();
}
}  // namespace

// wrap matters only on the last tree node, where the search restarts at 0. From any other node the
// search runs forward to the end and gives -1 if nothing holds images.
int32_t TArchiveBrowser::NextFolderNode(bool wrap) const
{
    if (CurrentTreeNode < 0 || CurrentTreeNode > TreeNodeCount - 1)
        return -1;
    if (wrap && CurrentTreeNode == TreeNodeCount - 1 && TreeNodeCount >= 2) {
        for (int32_t j = 0; j <= TreeNodeCount - 2; ++j)
            if (NodeHoldsImages(*this, j))
                return j;
        return -1;
    }
    for (int32_t j = CurrentTreeNode + 1; j < TreeNodeCount; ++j)
        if (NodeHoldsImages(*this, j))
            return j;
    return -1;
}

int32_t TArchiveBrowser::PreviousFolderNode(bool wrap) const
{
    if (CurrentTreeNode < 0 || CurrentTreeNode > TreeNodeCount - 1)
        return -1;
    if (wrap && TreeNodeCount >= 2) {
        for (int32_t k = 1; k < TreeNodeCount; ++k) {
            // Adding TreeNodeCount keeps the left side of the remainder positive: from node 0 of
            // 4, k = 1 gives (0 - 1 + 4) % 4 = 3. k stops short of the full circle, so the current
            // node is not returned.
            const int32_t j = (CurrentTreeNode - k + TreeNodeCount) % TreeNodeCount;
            if (NodeHoldsImages(*this, j))
                return j;
        }
        return -1;
    }
    for (int32_t j = CurrentTreeNode - 1; j >= 0; --j)
        if (NodeHoldsImages(*this, j))
            return j;
    return -1;
}

// The previous member's stream is given up first, so after a failure ArchiveStream is null and not
// the old picture.
TArchiveExtractResult TArchiveBrowser::ExtractMember(const QString& name, int32_t itemIndex, int64_t size)
{
    KeepMemberMemory();
    if (!reader_)
        return TArchiveExtractResult::Failed;
    if (size > kArchiveTrustedSize)
        size = 0;
    // The listing's index is the member's position; a pack-style index 0 is looked up by name.
    int32_t index = itemIndex;
    // The index is trusted only if the name there matches, which keeps members of equal name
    // apart. The search by name takes the first match.
    if (index < 0 || index >= reader_->ItemCount() || reader_->Item(index).Path != name) {
        index = -1;
        for (int32_t i = 0; i < reader_->ItemCount(); ++i)
            if (reader_->Item(i).Path == name) {
                index = i;
                break;
            }
    }
    if (index < 0)
        return TArchiveExtractResult::Failed;
    std::shared_ptr<TMemoryStream> stream = std::move(spare_);
    if (!stream)
        stream = std::make_shared<TMemoryStream>();
    const int64_t claimed = reader_->Item(index).Size;
    std::optional<TLargeExtractionScope> large;
    if (claimed <= kArchiveMemberLimit && TLargeExtractionScope::IsLarge(claimed))
        large.emplace(true);
    const TArchiveExtractResult r = reader_->ExtractItem(index, *stream, kArchiveMemberLimit);
    // The large-extraction scope covers the extraction alone and ends before any of the returns
    // below.
    large.reset();
    if (r != TArchiveExtractResult::Ok)
        return r;
    if (stream->Size() == 0)
        return TArchiveExtractResult::Failed;
    ArchiveStream = std::move(stream);
    ShownMemberTime = reader_->Item(index).Time;
    MemberExtracted = true;
    return TArchiveExtractResult::Ok;
}

void TArchiveBrowser::KeepMemberMemory()
{
    // Nobody else may hold the stream (a pending reload, say), and a huge member's memory is
    // not kept for the next one.
    if (ArchiveStream && ArchiveStream.use_count() == 1 && ArchiveStream->Capacity() <= kArchivePresizeLimit)
        spare_ = std::move(ArchiveStream);
    // Lets go of a stream that could not be kept; another holder still has its bytes. After the
    // move above the pointer is already null.
    ArchiveStream.reset();
}

std::function<std::unique_ptr<TArchiveReader>()> TArchiveBrowser::SecondReaderFactory() const
{
    if (ArchivePath.isEmpty())
        return nullptr;
    return [path = ArchivePath, kind = Kind, sevenZip = UseSevenZip, password = Passwords.ArchivePassword,
            refused = Passwords.ArchiveRefused]() -> std::unique_ptr<TArchiveReader> {
        // MakeReader is static and the rest are copies, so the lambda touches no member. Its
        // caller must be ready for a null reader when the file no longer opens.
        std::unique_ptr<TArchiveReader> r = MakeReader(kind, sevenZip);
        if (!r)
            return nullptr;
        r->SetPasswordHandler(TArchivePasswords::StoredHandler(password, refused));
        if (!r->OpenArchiveFile(path))
            return nullptr;
        return r;
    };
}
