/*
 * Builds the window's toolbars and places them on the control panel by arithmetic instead of a Qt
 * layout. The constructor creates the buttons without icons; ApplyIcons and ScaleItemMargins later
 * change their sizes, and each then calls ControlPanelResize, because the widths it measured
 * before no longer hold. ControlPanelResize also runs on each resize of the panel, through
 * eventFilter. It measures the parts, lets ComputeControlBarLayout decide positions and what fits,
 * and applies the result to the widgets.
 */
#include "app/MainToolbars.h"

#include "shell/ProgramIcons.h"
#include "shell/UiHelpers.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

// Works on numbers alone, so a layout can be checked without widgets. With a gap of 6, a margin of
// 15, widths 200, 90, 80 and 70, a Toolbar4 of 30 and a panel of 800 at 96 dpi, the lefts are 206,
// 302, 388 and 459, and Toolbar4 starts at 767. Buttons 30 wide then leave 9 visible: 15 + 459 +
// 270 is below 767, while a tenth would reach 774.
TControlBarLayout ComputeControlBarLayout(const TControlBarMetrics& m)
{
    TControlBarLayout l;
    const int32_t gap = ScaleByDpiAt(6, m.Dpi), margin = ScaleByDpiAt(15, m.Dpi);
    l.FileIDLeft = m.Toolbar1Width + gap;
    l.ZoomLeft = l.FileIDLeft + m.FileIDWidth + gap;
    l.SmoothLeft = l.ZoomLeft + m.ZoomWidth + gap;
    l.Toolbar2Left = l.SmoothLeft + m.SmoothWidth + 1;
    // Toolbar4 ends 3 pixels before the panel's right edge below 144 dpi and 1 pixel before it
    // from 144 up. ControlPanelResize repeats this sum for Toolbar3.
    l.Toolbar4Left = m.PanelWidth - m.Toolbar4Width - 2 + (m.Dpi >= 144 ? 1 : -1);
    // Counting down makes the first count that fits the largest one. If not even one button fits,
    // VisibleButtons keeps its 0.
    for (int32_t n = m.ButtonCount; n >= 1; --n)
        if (margin + l.Toolbar2Left + n * m.ButtonStep < l.Toolbar4Left) {
            l.VisibleButtons = n;
            break;
        }
    // Each part is tested by its own right edge, and hidden parts keep their space, so parts
    // vanish from right to left: the tools, then Smooth, the zoom box and the position box.
    l.SmoothVisible = margin + l.SmoothLeft + m.SmoothWidth < l.Toolbar4Left;
    l.ZoomVisible = margin + l.ZoomLeft + m.ZoomWidth < l.Toolbar4Left;
    l.FileIDVisible = margin + l.FileIDLeft + m.FileIDWidth < l.Toolbar4Left;
    return l;
}

// The form's panels, position box and zoom box must exist before this runs.
TMainToolbars::TMainToolbars(TMForm& form) : QObject(&form), form_(form)
{
    // Deleting a Qt layout does not delete its widgets: the position and zoom boxes stay children
    // of the panel.
    QWidget* panel = form.ControlPanel;
    // The command bar is placed by ControlPanelResize, not by a layout.
    delete panel->layout();
    Toolbar1 = NewToolbar(panel, "Toolbar1");
    BntOpen = AddButton(Toolbar1, "BntOpen", "Open");
    BntSave = AddButton(Toolbar1, "BntSave", "Save As...");
    BntPrevious = AddButton(Toolbar1, "BntPrevious", "Previous");
    BntNext = AddButton(Toolbar1, "BntNext", "Next");
    BntZoomIn = AddButton(Toolbar1, "BntZoomIn", "Zoom In");
    BntZoomOut = AddButton(Toolbar1, "BntZoomOut", "Zoom Out");
    BntActualSize = AddButton(Toolbar1, "BntActualSize", "100%");
    for (QAction* a : {BntSave, BntPrevious, BntNext})
        a->setEnabled(false);

    chkSmooth = new QCheckBox(QStringLiteral("Smooth"), panel);
    chkSmooth->setObjectName(QStringLiteral("chkSmooth"));
    chkSmooth->setFocusPolicy(Qt::ClickFocus);

    // The order of these calls numbers the tools. When room runs out the last ones go first, so
    // BntScan disappears before all others and BntSettings stays longest.
    Toolbar2 = NewToolbar(panel, "Toolbar2");
    BntSettings = AddButton(Toolbar2, "BntSettings", "Settings");
    BntSlideShow = AddButton(Toolbar2, "BntSlideShow", "Slide Show");
    BntLeft = AddButton(Toolbar2, "BntLeft", "Rotate Left");
    BntRight = AddButton(Toolbar2, "BntRight", "Rotate Right");
    BntPrint = AddButton(Toolbar2, "BntPrint", "Print");
    BntResize = AddButton(Toolbar2, "BntResize", "Resize");
    BntCrop = AddButton(Toolbar2, "BntCrop", "Crop Board");
    BntDraw = AddButton(Toolbar2, "BntDraw", "Draw (Add text, lines ...)");
    BntLighting = AddButton(Toolbar2, "BntLighting", "Adjust Lighting");
    BntColors = AddButton(Toolbar2, "BntColors", "Adjust Colors");
    BntSharpBlur = AddButton(Toolbar2, "BntSharpBlur", "Sharpen / Blur");
    BntEmail = AddButton(Toolbar2, "BntEmail", "Email");
    BntDownload = AddButton(Toolbar2, "BntDownload", "Import Photos and Videos");
    BntScan = AddButton(Toolbar2, "BntScan", "Acquire from Scanner");

    Toolbar3 = NewToolbar(panel, "Toolbar3");
    BntExit = AddButton(Toolbar3, "BntExit", "Exit Full Screen");
    Toolbar3->hide();
    Toolbar4 = NewToolbar(panel, "Toolbar4");
    BntFullScreen = AddButton(Toolbar4, "BntFullScreen", "Full Screen");

    Toolbar5 = NewToolbar(form.TopMenuPanel, "Toolbar5");
    BntMinimize = AddButton(Toolbar5, "BntMinimize", "Minimize");
    BntTerminate = AddButton(Toolbar5, "BntTerminate", "Terminate Application");
    // Replaces the margins of 1 and 3 that AddButton has just set.
    for (QAction* a : Toolbar5->actions())
        SetToolbarItemMargins(Toolbar5, a, 0, 2);
    Toolbar5->hide();

    panel_ = panel;
    // Installed last, since a resize handled earlier would reach toolbars that do not exist yet.
    panel->installEventFilter(this);
}

QToolBar* TMainToolbars::NewToolbar(QWidget* parent, const char* name)
{
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setContentsMargins(0, 0, 0, 0);
    return bar;
}

// The action and its tool button get the same object name, so a lookup by name works for either.
QAction* TMainToolbars::AddButton(QToolBar* bar, const char* name, const char* hint)
{
    QAction* a = bar->addAction(QString::fromLatin1(hint));
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(QString::fromLatin1(hint));
    if (QWidget* button = bar->widgetForAction(a)) {
        button->setObjectName(QString::fromLatin1(name));
        // The keys stay with the picture.
        button->setFocusPolicy(Qt::NoFocus);
    }
    SetToolbarItemMargins(bar, a, 1, 3);
    return a;
}

void TMainToolbars::ScaleItemMargins(int32_t dpiClass)
{
    // The margin kinds of the toolbars with the command buttons, the full-screen buttons and the
    // window buttons, by DPI class.
    static const int32_t kKinds[6][3] = {{0, 0, 0}, {3, 3, 5}, {1, 1, 5}, {6, 1, 5}, {7, 1, 5}, {7, 1, 5}};
    if (dpiClass < 1 || dpiClass > 5)
        return;
    // For example, 144 dpi is class 2 in DpiClassOf, which gives kind 1 to Toolbar1 through
    // Toolbar4 and kind 5 to Toolbar5.
    const int32_t* k = kKinds[dpiClass];
    for (QToolBar* bar : {Toolbar1, Toolbar2})
        ScaleToolbarItemMargins(bar, k[0]);
    for (QToolBar* bar : {Toolbar3, Toolbar4})
        ScaleToolbarItemMargins(bar, k[1]);
    ScaleToolbarItemMargins(Toolbar5, k[2]);
    ControlPanelResize();
}

// A button missing from this list gets no icon from ApplyIcons. The order here has no effect on
// the layout, which follows Toolbar2's own actions.
QList<TMainToolbars::TButton> TMainToolbars::Buttons() const
{
    return {{BntDownload, tiDownload}, {BntOpen, tiOpen},           {BntSave, tiSave},
            {BntPrevious, tiPrevious}, {BntNext, tiNext},           {BntZoomIn, tiZoomIn},
            {BntZoomOut, tiZoomOut},   {BntSlideShow, tiSlideShow}, {BntResize, tiResize},
            {BntCrop, tiCrop},         {BntDraw, tiDraw},           {BntLighting, tiLighting},
            {BntLeft, tiLeft},         {BntRight, tiRight},         {BntScan, tiScan},
            {BntEmail, tiEmail},       {BntPrint, tiPrint},         {BntSettings, tiSettings},
            {BntFullScreen, tiFullScreen}, {BntActualSize, tiActualSize}, {BntExit, tiExit},
            {BntColors, tiColors},     {BntSharpBlur, tiSharpBlur}, {BntMinimize, -1},
            {BntTerminate, -1}};
}

void TMainToolbars::ApplyIcons(int32_t toolbarSize, int32_t smallSize, bool dark)
{
    for (const TButton& b : Buttons()) {
        if (b.Icon >= 0)
            b.Action->setIcon(QIcon(DrawToolbarIcon(b.Icon, toolbarSize, dark)));
    }
    BntMinimize->setIcon(QIcon(DrawCollectionIcon(ciMinimize, smallSize, dark)));
    BntTerminate->setIcon(QIcon(DrawCollectionIcon(ciTerminate, smallSize, dark)));
    for (QToolBar* bar : {Toolbar1, Toolbar2, Toolbar3, Toolbar4})
        bar->setIconSize(QSize(toolbarSize, toolbarSize));
    Toolbar5->setIconSize(QSize(smallSize, smallSize));
    // The buttons keep their margins around the pictures of the new size.
    for (QToolBar* bar : {Toolbar1, Toolbar2, Toolbar3, Toolbar4, Toolbar5})
        for (QAction* a : bar->actions()) {
            const QSize m = ToolbarItemMargins(bar, a);
            // The setter takes the height before the width, the reverse of QSize.
            SetToolbarItemMargins(bar, a, m.height(), m.width());
        }
    // Read only after icon sizes and margins are set, because Toolbar1's hint depends on both.
    form_.ControlPanel->setFixedHeight(Toolbar1->sizeHint().height() + ScaleByDpi(4));
    // Called directly because new icons can change widths while the panel keeps its size and sends
    // no resize event.
    ControlPanelResize();
}

void TMainToolbars::ControlPanelResize()
{
    QWidget* panel = form_.ControlPanel;
    QList<QAction*> tools = Toolbar2->actions();
    // Every part at its full size first; the layout then decides what shows.
    for (QAction* a : tools)
        a->setVisible(true);
    Toolbar2->adjustSize();
    const int32_t count = int32_t(tools.size());
    TControlBarMetrics m;
    m.PanelWidth = panel->width();
    m.Toolbar1Width = Toolbar1->sizeHint().width();
    m.FileIDWidth = form_.FileIDLabel->width();
    m.ZoomWidth = form_.ZoomCombobox1->width();
    m.SmoothWidth = chkSmooth->sizeHint().width();
    m.Toolbar4Width = Toolbar4->sizeHint().width();
    QWidget* first = Toolbar2->widgetForAction(tools.value(0));
    // The first button's width stands for every tool. Without a first button the step is 0.
    m.ButtonStep = first ? first->sizeHint().expandedTo(first->minimumSize()).width() : 0;
    m.ButtonCount = count;
    m.Dpi = form_.ScreenDPI;
    const TControlBarLayout l = ComputeControlBarLayout(m);
    for (int32_t n = 1; n <= count; ++n)
        tools[n - 1]->setVisible(n <= l.VisibleButtons);
    const int32_t h = panel->height();
    // Centres a part vertically and caps it at the panel's height: a hint of 30 in a panel of 34
    // puts the top at 2.
    auto place = [h](QWidget* w, int32_t left, int32_t width, bool visible) {
        const int32_t height = std::min(h, w->sizeHint().height());
        w->setGeometry(left, (h - height) / 2, width, height);
        w->setVisible(visible);
    };
    place(Toolbar1, 0, m.Toolbar1Width, true);
    place(form_.FileIDLabel, l.FileIDLeft, m.FileIDWidth, l.FileIDVisible);
    place(form_.ZoomCombobox1, l.ZoomLeft, m.ZoomWidth, l.ZoomVisible);
    place(chkSmooth, l.SmoothLeft, m.SmoothWidth, l.SmoothVisible);
    // The hint is read again here, after the surplus buttons were hidden, so the width covers just
    // those that remain.
    place(Toolbar2, l.Toolbar2Left, Toolbar2->sizeHint().width(), true);
    // Toolbar3 and Toolbar4 share the right end, and exactly one of them shows. The fitting above
    // uses Toolbar4's left edge in both modes.
    const bool full = form_.InFullScreen;
    place(Toolbar4, l.Toolbar4Left, m.Toolbar4Width, !full);
    place(Toolbar3, m.PanelWidth - Toolbar3->sizeHint().width() - 2 + (m.Dpi >= 144 ? 1 : -1),
          Toolbar3->sizeHint().width(), full);
}

bool TMainToolbars::eventFilter(QObject* watched, QEvent* event)
{
    // The panel's own pointer, not the form's field: the panel still sends events while the
    // main window's children are deleted, after the window itself is gone.
    if (watched == panel_ && event->type() == QEvent::Resize)
        ControlPanelResize();
    // The event is passed on, so the panel still handles its own resize.
    return QObject::eventFilter(watched, event);
}
