// The draw board's tool settings as the frame holds them between uses.
#include "viewer/ViewerFrame.h"

#include "app/MainWindow.h"
#include "viewer/DrawBoardSettings.h"

void TFImageViewer::LoadTextBoardSettings()
{
    if (TextBoardSettings)
        return;
    try {
        if (MForm)
            TextBoardSettings = LoadTextBoardSettingsFrom(MForm->LocalFolder, MForm->UserFolder, MForm->ProgramFolder);
    } catch (...) {
    }
    if (!TextBoardSettings)
        TextBoardSettings = std::make_unique<TTextBoardSettings>();
}

void TFImageViewer::SaveTextBoardSettings()
{
    if (!TextBoardSettings)
        return;
    try {
        // Without the main window there is no settings folder to write to.
        if (MForm && !MForm->UserFolder.isEmpty())
            SaveTextBoardSettingsTo(*TextBoardSettings, MForm->LocalFolder, MForm->UserFolder);
    } catch (...) {
    }
    TextBoardSettings.reset();
}
