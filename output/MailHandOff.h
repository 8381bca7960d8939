// Handing a message to the user's mail program, and the private folder its attachments wait
// in. The desktop's mail hand-off (xdg-email) is run with an argument list, never through a
// shell; it returns before the mail program has read the attachments, so they stay until the
// program ends.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QTemporaryDir;

// One message: subject, text, recipients (a line starting "CC:" or "BCC:", in any case, is a copy
// or blind copy; the prefix is dropped) and the files to attach. The mail program shows its
// compose window with it.
class TMAPIMail {
public:
    QString Subject;
    QString Body;
    QStringList Recipients;
    QStringList Attachments;
    bool EditDialog = true;  // the desktop's mail program always lets the user edit

    // Hands the message over and waits until the hand-off has ended; true when it succeeded.
    // LastError holds the hand-off's code: 0 success, 1 a malformed request, 2 an attachment
    // missing, 3 no mail program, 4 the mail program failed, 5 an attachment not readable.
    bool Send();
    int32_t LastError = 0;
    // The arguments Send passes, in order.
    QStringList Arguments() const;
};

// The text of a hand-off code.
QString MapiErrorText(int32_t code);

// The folder the attachments of this run wait in: made on first use inside the user's private
// runtime folder (or cache) with access for the user alone, removed when the program ends.
class TEmailAttachmentFolder {
public:
    // base: the folder to make it in.
    explicit TEmailAttachmentFolder(const QString& base);
    ~TEmailAttachmentFolder();
    // The folder, made when first asked; empty when it cannot be made.
    QString Path();
    // Removes the attachment folders that runs which have ended left in base.
    static void RemoveStale(const QString& base);
    // The folder of this run.
    static TEmailAttachmentFolder& ForThisRun();
    static QString DefaultBase();

private:
    QString base_;
    std::unique_ptr<QTemporaryDir> dir_;
};

// A typed name as an attachment's file name: only its last part (after "/" or "\"), every
// character but letters, digits, ".", "_" and "-" turned into "_" (mail programs mishandle
// others in attachment paths). Empty when nothing usable is left ("", ".", "..").
QString SafeAttachmentName(const QString& typed);
