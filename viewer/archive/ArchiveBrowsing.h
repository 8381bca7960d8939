// Archives browsed like folders, as the other owned objects reach them: the open archive, its
// folders and members, its panel. Implemented by ViewerArchive.h.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

// Declares pure calls only, so a caller such as the archive panel can drive archive mode without
// knowing the implementing class. The Has calls are const and let a caller test for a folder
// without going there. MemberStream hands out a shared pointer, so whoever holds it keeps the
// bytes alive.
class QKeyEvent;
class TArchivePanel;
class TMemoryStream;

class TArchiveBrowsing {
public:
    virtual void ArchivePanelKeyDown(QKeyEvent* event) = 0;
    virtual const QString& ArchivePath() const = 0;
    virtual void ChosenInStrip() = 0;
    virtual bool GoFirstArchiveFolder() = 0;
    virtual bool GoLastArchiveFolder() = 0;
    virtual bool GoNextArchiveFolder(bool wrap) = 0;
    virtual bool GoPreviousArchiveFolder(bool wrap) = 0;
    virtual bool HasNextArchiveFolder(bool wrap) const = 0;
    virtual bool HasPreviousArchiveFolder(bool wrap) const = 0;
    virtual void HideArchivePanel() = 0;
    virtual void LayoutArchivePanel() = 0;
    virtual void LeaveArchiveMode() = 0;
    virtual std::shared_ptr<TMemoryStream> MemberStream() const = 0;
    virtual bool OpenArchive(const QString& path, bool reportFailures = true) = 0;
    virtual TArchivePanel* Panel() const = 0;
    virtual void ScrollThumbnailIntoView() = 0;
    virtual void SetThumbsPaused(bool paused) = 0;
    virtual void ShowArchiveEntry(const QString& name, int32_t itemIndex, int64_t size) = 0;
    virtual void StopArchiveThumbs() = 0;
    virtual void UpdateArchiveFolderNeighbours() = 0;
    virtual void ZipTreeChange(int32_t node) = 0;

protected:
    // Protected and not virtual: the implementer cannot be deleted through this interface, which
    // therefore carries no ownership.
    ~TArchiveBrowsing() = default;
};
