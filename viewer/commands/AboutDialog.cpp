/*
 * Builds a small dialog with the program's title and version, two addresses that act as links, and
 * two buttons. The constructor makes all the controls and installs the dialog as event filter on
 * the two address labels, so their hover colour and clicks are handled in eventFilter rather than
 * in a label class. The labels and the home page button both end in OpenUrl, which hands the
 * address to the desktop and reports a failure in a message box. The Close button and the keys
 * handled in keyPressEvent end the dialog through accept.
 */
#include "viewer/commands/AboutDialog.h"

#include "shell/FileHelpers.h"
#include "shell/MessageBoxes.h"
#include "shell/SmallControls.h"
#include "shell/UiHelpers.h"
#include "shell/ProgramWindow.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// This address is only opened, by the home page button; the two below are also the visible text of
// their labels.
const char* const kMakerHomePage = "https://www.korvahlen.example/plinder/";
const char* const kMakerWebSite = "https://www.korvahlen.example/";
const char* const kMakerEmail = "support@korvahlen.example";

namespace {

// Opens the address with the desktop's handler; when nothing takes it the user is told which
// address could not be opened, over the window while it is still there.
void OpenUrl(QWidget* window, const QString& url)
{
    // The failure callback may run after the dialog is gone. The QPointer then reads as null and
    // the message box gets no parent, where a plain pointer would dangle. The address is captured
    // by value for the same reason.
    QPointer<QWidget> owner(window);
    OpenWithDesktop(url, [owner, url] {
        TMyMessager messager;
        messager.ShowMessageBox(QStringLiteral("Failed to open \"%1\": no program of the desktop opens it.").arg(url),
                                mtError, mbOK, 0, owner ? owner->window() : nullptr);
    });
}

void SetLinkColour(QLabel* label, const QColor& colour)
{
    // The label hands out its palette read-only, so a copy is changed and set back. WindowText is
    // the role a QLabel draws its text with by default.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

}  // namespace

TAboutWindow::TAboutWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("About"));
    // The added hint asks for a fixed-size dialog border on Windows, and the mask takes away the
    // context help button of the title bar.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    auto* layout = new QVBoxLayout(this);
    auto* panel = new TMyPanel(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->SetStyle(0);
    panel->BevelInner = TBevelCut::bvRaised;
    panel->BevelOuter = TBevelCut::bvLowered;
    auto* title = new QVBoxLayout(panel);
    Label1 = new QLabel(QStringLiteral("Korvahlen Plinder for Linux"), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    VersionLabel = new QLabel(QStringLiteral("Version 3.3"), panel);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    // Equal stretches above and below keep the two lines in the vertical middle of the frame,
    // however high it grows.
    title->addStretch(1);
    for (QLabel* l : {Label1, VersionLabel}) {
        l->setAlignment(Qt::AlignCenter);
        title->addWidget(l);
    }
    title->addStretch(1);
    // The framed title takes the height the window has beyond its lines, rather than a blank
    // band above the buttons.
    layout->addWidget(panel, 1);
    auto* links = new QGridLayout;
    links->addWidget(new QLabel(QStringLiteral("Web Site:"), this), 0, 0);
    LblWebsite = new QLabel(QString::fromLatin1(kMakerWebSite), this);
    LblWebsite->setObjectName(QStringLiteral("LblWebsite"));
    links->addWidget(LblWebsite, 0, 1);
    links->addWidget(new QLabel(QStringLiteral("Support Email:"), this), 1, 0);
    LblEmail = new QLabel(QString::fromLatin1(kMakerEmail), this);
    LblEmail->setObjectName(QStringLiteral("LblEmail"));
    links->addWidget(LblEmail, 1, 1);
    // The addresses follow their captions; the width the window has beyond them stays at the
    // right, so a long address never runs into the window's edge.
    links->setColumnStretch(1, 1);
    // A plain QLabel becomes a link here through the underline, the hand cursor and the event
    // filter. PlainText keeps the address from being read as markup, which QLabel's automatic
    // format could do.
    for (QLabel* l : {LblWebsite, LblEmail}) {
        QFont f = l->font();
        f.setUnderline(true);
        l->setFont(f);
        l->setCursor(Qt::PointingHandCursor);
        l->setTextFormat(Qt::PlainText);
        l->installEventFilter(this);
    }
    layout->addLayout(links);
    auto* buttons = new QHBoxLayout;
    BntHome = new QPushButton(QStringLiteral("Visit Home Page"), this);
    BntHome->setObjectName(QStringLiteral("BntHome"));
    BntClose = new QPushButton(QStringLiteral("Close"), this);
    BntClose->setObjectName(QStringLiteral("BntClose"));
    buttons->addStretch(1);
    buttons->addWidget(BntHome);
    buttons->addWidget(BntClose);
    layout->addLayout(buttons);
    // With the dialog as context object the connection ends when the dialog is destroyed, so the
    // captured pointer cannot outlive it.
    connect(BntHome, &QPushButton::clicked, this, [this] { OpenUrl(this, QString::fromLatin1(kMakerHomePage)); });
    connect(BntClose, &QPushButton::clicked, this, &QDialog::accept);
    ApplyDarkThemeToForm(this, false, false);
    // The size is set before centring, because the centred position depends on it.
    resize(ScaleByDpi(323), ScaleByDpi(258));
    CenterFormOnMainMonitor(this);
}

void TAboutWindow::keyPressEvent(QKeyEvent* event)
{
    // Only keys that the focused child leaves unhandled arrive here. Escape would make QDialog
    // reject; taken here, it gives the caller the same accepted result as the Close button. Other
    // keys go on to QDialog.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TAboutWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The cast gives null for anything but a label, and the comparison limits the handling to the
    // two address labels; other objects go straight to QDialog.
    auto* label = qobject_cast<QLabel*>(watched);
    if (label && (label == LblWebsite || label == LblEmail)) {
        switch (event->type()) {
        // The colour changes do not consume the event: after the break it goes on to QDialog's
        // filter and then to the label.
        case QEvent::Enter:
            SetLinkColour(label, Qt::blue);
            break;
        case QEvent::Leave:
            SetLinkColour(label, Qt::black);
            break;
        // The address opens on release rather than on press, and true keeps the release from the
        // label. The mail address gets the mailto: scheme in front, so that the desktop picks a
        // mail program; the web address already carries its scheme.
        case QEvent::MouseButtonRelease:
            OpenUrl(this, label == LblWebsite ? QString::fromLatin1(kMakerWebSite)
                                              : QStringLiteral("mailto:") + QString::fromLatin1(kMakerEmail));
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
