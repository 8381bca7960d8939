// Delete, rename, copy and move of the viewer frame's shown file, and the destination window
// kept between copies. Owned by the frame; the list and the shown picture follow through the
// frame's folder refresh.
#pragma once

#include <QString>

#include <cstdint>

class TCopyMoveFolder;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TViewerQuestions;
class TViewerPeers;

class TViewerFileOps {
public:
    explicit TViewerFileOps(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                            TViewerQuestions& questions, TViewerPeers& peers)
        : surface_(surface), modes_(modes), shown_(shown), questions_(questions), peers_(peers)
    {
    }

    void DeleteCurrentFile();
    void RenameCurrentFile();
    void CopyCurrentFileToFolder();
    void MoveCurrentFileToFolder();
    // True when the file was deleted or is gone.
    bool DeleteFileWithWaitWindow(const QString& fileName);

    // The destination folder for a copy (mode 0) or move (1) of fileName; empty when cancelled.
    // The window is made on first use, over the main window, and kept.
    QString RunCopyMoveDialog(int32_t mode, const QString& fileName);
    // The new name for the shown file; oldName when the user cancelled.
    QString AskRenameName(const QString& oldName);

private:
    void EnableMainPanels(bool enabled);
    bool CopyOrMoveCurrentFile(bool move);
    // The shown archive member's bytes written to a folder the user picks.
    bool CopyArchiveMemberToFolder();

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TViewerQuestions& questions_;
    TViewerPeers& peers_;
    TCopyMoveFolder* copyMoveDialog_ = nullptr;
};
