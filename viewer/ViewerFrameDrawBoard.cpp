// The draw board's tool settings as the frame holds them between uses.
#include "viewer/ViewerFrame.h"

#include "shell/MainWindowHost.h"
#include "viewer/DrawBoardSettings.h"

void TFImageViewer::LoadTextBoardSettings()
{
    if (TextBoardSettings)
        return;
    try {
        if (Host())
            TextBoardSettings = LoadTextBoardSettingsFrom(Host()->LocalFolder(), Host()->UserFolder(), Host()->ProgramFolder());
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
        if (Host() && !Host()->UserFolder().isEmpty())
            SaveTextBoardSettingsTo(*TextBoardSettings, Host()->LocalFolder(), Host()->UserFolder());
    } catch (...) {
    }
    TextBoardSettings.reset();
}
