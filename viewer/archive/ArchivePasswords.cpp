/*
 * Asks the user for archive passwords and remembers the answers in two sets, one for probing an
 * archive before it is opened and one for the archive that is open. Readers receive handlers that
 * consult the remembered set first and call AskUser only while it holds neither a password nor a
 * refusal. The expected order is BeginOpening, then probing through ProbeHandler, then
 * TakeProbeAnswer, which moves the result to the open archive so that ListHandler need not ask
 * again. The prompt itself is Ask when that is set, otherwise the dialog built here.
 */
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "viewer/archive/ArchivePasswords.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

// password goes in and out: its text is shown masked and selected, and it is replaced only on OK.
// A standard exception is logged and ends as false, like Cancel.
bool AskArchivePassword(const QString& caption, const QString& prompt, QString& password, QWidget* owner)
{
    try {
        QDialog form(owner);
        form.setWindowTitle(caption);
        // Dialog units from the average letter width and the line height of the form's font.
        const QFontMetrics fm(form.font());
        // The 52 letters give the average width, kept at 1 or more so that the layout cannot
        // collapse to zero width.
        const int cx = std::max(1, fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52);
        const int cy = fm.height();
        // A horizontal unit is a quarter of the average letter width and a vertical one an eighth
        // of the line height. With cx = 8 and cy = 16, mx(164) is 328 pixels and my(14) is 28.
        const auto mx = [cx](int v) { return v * cx / 4; };
        const auto my = [cy](int v) { return v * cy / 8; };
        auto* label = new QLabel(prompt, &form);
        label->setWordWrap(true);
        // The wrapped prompt decides the height here, and the field, the buttons and the form are
        // placed from it in turn, so this order must stay.
        label->setGeometry(mx(8), my(8), mx(164), label->heightForWidth(mx(164)));
        auto* edit = new QLineEdit(&form);
        edit->setMaxLength(255);
        edit->setEchoMode(QLineEdit::Password);
        edit->setText(password);
        edit->selectAll();
        edit->setGeometry(mx(8), label->geometry().bottom() + 6, mx(164), edit->sizeHint().height());
        auto* ok = new QPushButton(QStringLiteral("OK"), &form);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), &form);
        const int top = edit->geometry().bottom() + 16;
        ok->setGeometry(mx(38) - 10, top, mx(50), my(14));
        cancel->setGeometry(mx(92) + 10, top, mx(50), my(14));
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
        QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
        form.setFixedSize(mx(180), cancel->geometry().bottom() + 14);
        edit->setFocus();
        if (form.exec() == QDialog::Accepted) {
            password = edit->text();
            return true;
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "AskArchivePassword", e);
    }
    return false;
}

QString TArchivePasswords::Prompt(const QString& path)
{
    return QStringLiteral("Enter password for the encrypted file:") + QLatin1Char('\n') + QFileInfo(path).fileName();
}

// True only for a non-empty answer. OK with an empty field therefore counts as no password, though
// PasswordCancelled stays false for it.
bool TArchivePasswords::AskUser(const QString& path, QString& answer)
{
    ++Prompts;
    if (AroundPrompt)
        AroundPrompt(true);
    bool ok = false;
    PasswordCancelled = false;
    answer.clear();
    if (!GuardHandler(lcViewer(), "AskUser", [&] {
        const QString prompt = Prompt(path);
        if (Ask) {
            ok = Ask(QStringLiteral("Enter password"), prompt, answer);
            PasswordCancelled = !ok;
        } else {
            ok = AskArchivePassword(QStringLiteral("Enter password"), prompt, answer, QApplication::activeWindow());
            PasswordCancelled = !ok;
        }
    })) {
        ok = false;
    }
    if (AroundPrompt)
        AroundPrompt(false);
    // Text typed before a cancel or failure must not reach the caller.
    if (!ok)
        answer.clear();
    return ok && !answer.isEmpty();
}

// Resets the probe's set only; the open archive's password, refusal and prompt count stay until
// TakeProbeAnswer replaces them.
void TArchivePasswords::BeginOpening()
{
    ProbePassword.fill(QLatin1Char('\0'));
    ProbePassword.clear();
    ProbeRefused = false;
    ProbePasswordAsked = false;
    PasswordCancelled = false;
}

// Must run before the next BeginOpening, which empties the probe's set. A refusal is carried over
// too, and the count restarts so that prompts made while probing are not included.
void TArchivePasswords::TakeProbeAnswer()
{
    ArchivePassword.fill(QLatin1Char('\0'));
    ArchivePassword = ProbePassword;
    ArchiveRefused = ProbeRefused;
    Prompts = 0;
}

void TArchivePasswords::Forget()
{
    ArchivePassword.fill(QLatin1Char('\0'));
    ArchivePassword.clear();
    ArchiveRefused = false;
}

TArchivePasswordHandler TArchivePasswords::ProbeHandler(const QString& openingPath)
{
    // The handler keeps a pointer to this object, which must outlive it. The answer lives in the
    // members, so several handlers share one prompt.
    return [this, openingPath](QString& password) {
        ProbePasswordAsked = true;
        if (ProbePassword.isEmpty() && !ProbeRefused) {
            QString answer;
            if (AskUser(openingPath, answer))
                ProbePassword = answer;
            else
                ProbeRefused = true;
        }
        password = ProbePassword;
        return !ProbeRefused;
    };
}

TArchivePasswordHandler TArchivePasswords::ListHandler(const QString& archivePath)
{
    return [this, archivePath](QString& password) {
        if (ArchivePassword.isEmpty() && !ArchiveRefused) {
            QString answer;
            if (AskUser(archivePath, answer))
                ArchivePassword = answer;
            else
                ArchiveRefused = true;
        }
        password = ArchivePassword;
        return !ArchiveRefused;
    };
}

TArchivePasswordHandler TArchivePasswords::StoredHandler(const QString& stored, bool refused)
{
    // Captures copies and touches no member, so it needs neither the object nor a lock on another
    // thread. An empty password is reported as none.
    return [stored, refused](QString& password) {
        password = stored;
        return !refused && !stored.isEmpty();
    };
}
