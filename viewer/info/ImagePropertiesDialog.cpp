/*
 * Lends the viewer's information panel to a modal window and puts it back afterwards. The
 * constructor builds only an empty upper area and a row with the Close button; RunWithInfoPanel
 * moves the panel into that area, runs the window and restores the panel's parent and bounds.
 * While the window is being shown, showEvent sizes it to the table, so the panel has to be in
 * place before the window runs.
 */
#include "viewer/info/ImagePropertiesDialog.h"

#include "shell/UiHelpers.h"
#include "shell/ProgramWindow.h"
#include "viewer/ViewerLog.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/info/ViewerInfoPanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

TMyImageProperties::TMyImageProperties(TViewerInfoPanel& info, TViewerQuestions& questions, QWidget* parent)
    : QDialog(parent), info_(info), questions_(questions)
{
    setObjectName(QStringLiteral("MyImageProperties"));
    setWindowTitle(QStringLiteral("Image Properties"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(0, 0, 0, 0);
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* bottom = new QHBoxLayout(Panel2);
    bottom->addStretch(1);
    BntClose = new QPushButton(QStringLiteral("Close"), Panel2);
    BntClose->setObjectName(QStringLiteral("BntClose"));
    bottom->addWidget(BntClose);
    layout->addWidget(Panel1, 1);
    layout->addWidget(Panel2);
    connect(BntClose, &QPushButton::clicked, this, &QDialog::accept);
    ApplyDarkThemeToForm(this, false, false);
}

int TMyImageProperties::RunWithInfoPanel()
{
    // A guarded pointer, because the panel might be destroyed while the modal window runs; it is
    // tested again before being given back.
    QPointer<QFrame> panel = info_.Panel();
    if (!panel)
        return exec();
    QWidget* oldParent = panel->parentWidget();
    const QRect oldBounds = panel->geometry();
    panel->setParent(Panel1);
    Panel1->layout()->addWidget(panel);
    panel->show();
    info_.SetInPropertiesWindow(true);
    int result = QDialog::Rejected;
    // The guard lets the steps below run also after a failure, with the result left at Rejected.
    GuardHandler(lcViewer(), "RunWithInfoPanel", [&] {
        result = questions_.RunPropertiesWindow(*this);
    });
    if (panel) {
        Panel1->layout()->removeWidget(panel);
        panel->setParent(oldParent);
        // Set after the change of parent, since the old bounds are in the old parent's
        // coordinates.
        panel->setGeometry(oldBounds);
        panel->hide();
    }
    info_.SetInPropertiesWindow(false);
    return result;
}

void TMyImageProperties::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    int rowHeight = 20, gridPart = 0;
    if (QTableWidget* grid = info_.Grid()) {
        rowHeight = grid->verticalHeader()->defaultSectionSize();
        gridPart = info_.Panel()->height() - grid->height();
    }
    // Room for 15 table rows and what surrounds the table. Rows of 21 and 200 around them give 315
    // + 200 + 20 = 535, so the minimum of 544 applies.
    const int height = std::max(544, 15 * rowHeight + gridPart + 20) + Panel2->sizeHint().height();
    auto size = [this](int w, int h) { resize(w, h); };
    size(ScaleByDpi(300), height);
    // Wider when a label or a value would be cut, within the screen.
    if (const int more = info_.FitColumns(); more > 0) {
        // FitColumns returns the missing pixels, so a width of 300 lacking 60 becomes 360. The
        // limit leaves a margin on the screen but does not go below the standard width.
        const QScreen* screen = this->screen();
        const int most = screen ? std::max(ScaleByDpi(300), screen->availableGeometry().width() - ScaleByDpi(40)) : 10000;
        size(std::min(width() + more, most), height);
        info_.PlaceGpsPanel();
    }
    CenterFormOnMainMonitor(this);
    // The EXIF table takes the keys when its page shows.
    if (info_.Pages()->currentIndex() == 0)
        info_.Grid()->setFocus();
}
