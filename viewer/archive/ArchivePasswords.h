// Passwords of the open archive: who asks the user, who only answers, and what is kept. One
// prompt per archive and purpose: after an answer (or a refusal) the readers stop asking. A
// refusal is kept as a flag, never as a made-up password sent to the library.
#pragma once

#include "viewer/archive/ArchiveReader.h"

#include <QString>

#include <functional>

class QWidget;

// The password dialog: true and the entered text on OK; false on Cancel or failure.
bool AskArchivePassword(const QString& caption, const QString& prompt, QString& password, QWidget* owner);

class TArchivePasswords {
public:
    // Shows the prompt and returns the answer; replaceable (tests answer from a script).
    std::function<bool(const QString& caption, const QString& prompt, QString& password)> Ask;
    // Called around every prompt (the frame hides its processing panel, marks a modal dialog).
    std::function<void(bool before)> AroundPrompt;

    QString ArchivePassword;
    bool ArchiveRefused = false;
    QString ProbePassword;
    bool ProbeRefused = false;
    bool ProbePasswordAsked = false;
    bool PasswordCancelled = false;
    int32_t Prompts = 0;  // prompts shown since the archive was opened

    // A new archive: everything forgotten except what the probe learned for it.
    void BeginOpening();
    void TakeProbeAnswer();
    // The open archive's password goes with it (the probe's answer stays for the opening).
    void Forget();

    // Handlers for the readers. The probe and listing handlers ask once; the stored one (for
    // the thumbnails thread, given a copy) never asks.
    TArchivePasswordHandler ProbeHandler(const QString& openingPath);
    TArchivePasswordHandler ListHandler(const QString& archivePath);
    static TArchivePasswordHandler StoredHandler(const QString& password, bool refused);

    static QString Prompt(const QString& path);

private:
    bool AskUser(const QString& path, QString& answer);
};
