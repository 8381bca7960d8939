// The draw board's tool settings as the frame holds them between uses.
#include "viewer/ViewerFrame.h"

#include "shell/MainWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/DrawBoardSettings.h"
#include "viewer/ViewerLog.h"

void TFImageViewer::LoadTextBoardSettings()
{
    if (textBoardSettings_)
        return;
    GuardHandler(lcViewer(), "LoadTextBoardSettings", [&] {
        if (Host())
            textBoardSettings_ = LoadTextBoardSettingsFrom(Host()->LocalFolder(), Host()->UserFolder(), Host()->ProgramFolder());
    });
    if (!textBoardSettings_)
        textBoardSettings_ = std::make_unique<TTextBoardSettings>();
}

void TFImageViewer::SaveTextBoardSettings()
{
    if (!textBoardSettings_)
        return;
    GuardHandler(lcViewer(), "SaveTextBoardSettings", [&] {
        // Without the main window there is no settings folder to write to.
        if (Host() && !Host()->UserFolder().isEmpty())
            SaveTextBoardSettingsTo(*textBoardSettings_, Host()->LocalFolder(), Host()->UserFolder());
    });
    textBoardSettings_.reset();
}
