/*
 * Remembers the last folder and picture for each archive key, in two lists: Recent for this run
 * and Disk for what the file held. Store changes Recent alone, Find looks there before Disk, and
 * Save merges Recent over Disk and writes the result to the user folder and, when it differs, the
 * local one. Load has to be called before Find can see earlier runs. All of these except ParseLine
 * and the key helper do nothing useful while Enabled is false.
 */
#include "viewer/archive/ArchivePositionHistory.h"

#include "platform/qt/TSafeSaveFile.h"
#include "shell/TextHelpers.h"

#include <QFile>

namespace {

int IndexOfKey(const QList<std::pair<QString, TZipHistObject>>& list, const QString& key)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].first == key)
            return i;
    return -1;
}

// A decimal integer, -1 for anything else.
int32_t ReadIndex(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : -1;
}

// Moves (or puts) key at the top of list with the given position.
void PutOnTop(QList<std::pair<QString, TZipHistObject>>& list, const QString& key, const TZipHistObject& pos)
{
    // Removing the old entry first keeps a key from occurring twice. key and pos must not refer
    // into list itself, because the removal would invalidate them.
    const int i = IndexOfKey(list, key);
    if (i >= 0)
        list.removeAt(i);
    list.prepend({key, pos});
}

}  // namespace

QString TArchivePositionHistory::HistoryKey(const QString& fileName, int64_t size, int32_t imageCount)
{
    // The numbers are digested separately as well because joined text is ambiguous: size 12 with 3
    // images and size 1 with 23 images both append "123" to the name.
    const QString s = QString::number(size), c = QString::number(imageCount);
    return QStringLiteral("{[") + WideNameToAnsiDigest(fileName + s + c) + WideNameToAnsiDigest(s) +
           WideNameToAnsiDigest(c) + QStringLiteral("]}");
}

bool TArchivePositionHistory::LocalDiffers() const
{
    return !LocalFolder.isEmpty() && LocalFolder.toUpper() != UserFolder.toUpper();
}

void TArchivePositionHistory::Store(int32_t node, int32_t file)
{
    if (!Enabled || Key.isEmpty())
        return;
    PutOnTop(Recent, Key, TZipHistObject{node, file});
}

std::optional<TZipHistObject> TArchivePositionHistory::Find() const
{
    if (!Enabled || Key.isEmpty())
        return std::nullopt;
    // Recent goes first because its position is newer than the one read from the file.
    int i = IndexOfKey(Recent, Key);
    if (i >= 0)
        return Recent[i].second;
    i = IndexOfKey(Disk, Key);
    if (i >= 0)
        return Disk[i].second;
    return std::nullopt;
}

std::optional<std::pair<QString, TZipHistObject>> TArchivePositionHistory::ParseLine(const QString& line)
{
    // For "{[abc]}*3#12", p2 is 5, the key is the first 7 characters "{[abc]}", and rest is
    // "3#12", giving folder 3 and picture 12.
    const int p1 = int(line.indexOf(QStringLiteral("{[")));
    const int p2 = int(line.indexOf(QStringLiteral("]}*")));
    if (p1 != 0 || p2 <= p1)
        return std::nullopt;
    const QString key = line.left(p2 + 2);
    const QString rest = line.mid(p2 + 3, 100);
    const int p3 = int(rest.indexOf(QLatin1Char('#')));
    // Refuses the empty key "{[]}", a rest too short for two numbers and their "#", and a missing
    // first number.
    if (key.size() <= 4 || rest.size() <= 2 || p3 < 1)
        return std::nullopt;
    const int32_t node = ReadIndex(rest.left(p3));
    const int32_t file = ReadIndex(rest.mid(p3 + 1, 10));
    if (node < 0 || file < 0)
        return std::nullopt;
    return std::make_pair(key, TZipHistObject{node, file});
}

void TArchivePositionHistory::Load()
{
    Loaded = true;
    Disk.clear();
    if (!Enabled)
        return;
    QString path;
    // The local folder's file takes precedence; the two files are never combined.
    if (LocalDiffers() && QFile::exists(LocalFolder + FileName()))
        path = LocalFolder + FileName();
    else if (!UserFolder.isEmpty() && QFile::exists(UserFolder + FileName()))
        path = UserFolder + FileName();
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // The file is tiny by design; a huge one is not read beyond what 300 lines can take.
    const QByteArray data = f.read(1 << 20);
    const QStringList lines = QString::fromUtf8(data).split(QStringLiteral("\r\n"));
    // The limit counts lines, not entries, so malformed lines use it up too. The empty piece after
    // the last line break is dropped by ParseLine.
    const int n = std::min<int>(kMaxLines, int(lines.size()));
    for (int i = 0; i < n; ++i)
        if (auto entry = ParseLine(lines[i]))
            Disk.append(*entry);
}

void TArchivePositionHistory::Save()
{
    if (!Enabled || Recent.isEmpty())
        return;
    // Another running instance may have saved since the first Load, and its positions would be
    // overwritten without this. When the flag is off, Disk must already hold the file's entries,
    // or they are lost in the write.
    if (MultiInstances)
        Load();
    // Goes from oldest to newest so that the newest ends on top: Recent [B, A] over Disk [A, C]
    // gives [B, A, C].
    for (int i = int(Recent.size()) - 1; i >= 0; --i)
        if (!Recent[i].first.isEmpty())
            PutOnTop(Disk, Recent[i].first, Recent[i].second);
    QByteArray out;
    int lines = 0;
    for (const auto& [key, pos] : Disk) {
        if (key.isEmpty())
            continue;
        // Disk is newest first by now, so what falls off is the oldest.
        if (lines == kMaxLines)
            break;
        out += (key + QLatin1Char('*') + QString::number(pos.Node) + QLatin1Char('#') + QString::number(pos.File))
                   .toUtf8() +
               "\r\n";
        ++lines;
    }
    if (lines == 0)
        return;
    // Replaced whole or not at all: a failed write keeps the previous file.
    const auto write = [&out](const QString& path) {
        TSafeSaveFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(out) == out.size())
            f.commit();
    };
    if (LocalDiffers())
        write(LocalFolder + FileName());
    if (!UserFolder.isEmpty())
        write(UserFolder + FileName());
}
