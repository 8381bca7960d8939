/*
 * Runs a modal grid of the files found for import and cuts the list down to the cells left
 * selected. RunFilePicker opens the dialog, AddFiles appends one cell per file, and after exec the
 * selection is read back by index, so cell i must stay file i until then. Selection events of the
 * grid reach UpdateCount through Timer1, while touches and the All and None buttons call it
 * directly. SelectionAccepted, not the result of exec, decides whether the list is kept.
 */
#include "import/FilePicker.h"

#include "import/FilePickerTouch.h"
#include "import/ImportLog.h"
#include "import/ImportNaming.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/ProgramWindow.h"
#include "shell/TProgramSettings.h"
#include "views/ThumbnailGrid.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TDownloadBrowser::TDownloadBrowser(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("DownloadBrowser"));
    setWindowTitle(QStringLiteral("Which files do you want to download?"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Tip: To select multiple files, hold the Shift or Ctrl keys while selecting.")), 1);
    Label2 = new QLabel;
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    top->addWidget(Label2);
    lay->addLayout(top);
    MView1 = new TVaruzIrMView(this);
    MView1->SetThumbWidth(120);
    MView1->SetThumbHeight(120);
    MView1->StoreType = ietThumb;
    MView1->SetGridWidth(-1);  // as many columns as the window's width holds
    MView1->SetHorizBorder(5);
    MView1->SetUpperGap(4);
    MView1->SetBottomGap(30);
    MView1->SetSelectionWidth(6);
    MView1->SetSelectionStyle(iessACD);
    MView1->ThumbnailsBackground = 0xE2E2E2;
    MView1->SetThumbnailsBorderWidth(4);
    MView1->SetThumbnailsBorderColor(0xEBEBEB);
    MView1->SetEnableMultiSelect(true);
    MView1->SetEnableAlphaChannel(false);
    MView1->SetBackground(0xFFFFFF);
    // Each event restarts the timer at 50 ms, so a burst of them ends in one count. Timer1 is
    // created further down, which works because the grid is still empty and the member is read
    // only when an event arrives.
    MView1->OnImageSelect = [this](TVaruzIrMView*, int32_t) { Timer1->start(50); };
    MView1->OnImageDeselect = [this](TVaruzIrMView*, int32_t) { Timer1->start(50); };
    MView1->OnImageDraw = [this](TVaruzIrMView*, int32_t idx, int32_t left, int32_t top, QPainter& canvas) {
        if (idx < 0 || idx >= MView1->GetImageCount())
            return;
        QFont f(QStringLiteral("Tahoma"), 8);
        canvas.setFont(f);
        canvas.setPen(Qt::black);
        // The text is 110 wide and starts 5 in, which centres it under a thumbnail 120 wide (5 +
        // 110 + 5). It ends 24 below the thumbnail's height, less than the bottom gap of 30.
        const QRect box(left + 5, top + MView1->ThumbHeight() + 4, 110, 20);
        canvas.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter,
                        CellName(MView1->GetImageFileName(idx), QFontMetrics(f), 110));
    };
    Touch = new TFilePickerTouch(MView1, [this] { UpdateCount(); });
    lay->addWidget(MView1, 1);
    auto* bottom = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("All"));
    auto* none = new QPushButton(QStringLiteral("None"));
    BntOK = new QPushButton(QStringLiteral("OK"));
    BntOK->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    bottom->addWidget(all);
    bottom->addWidget(none);
    bottom->addStretch();
    bottom->addWidget(BntOK);
    bottom->addWidget(cancel);
    lay->addLayout(bottom);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    // A selection change brings the count within 50 ms; it is checked every second besides.
    connect(Timer1, &QTimer::timeout, this, [this] {
        // The timer repeats, so without this it would keep firing every 50 ms after a selection
        // change.
        Timer1->setInterval(1000);
        if (isVisible())
            UpdateCount();
    });
    connect(all, &QPushButton::clicked, this, &TDownloadBrowser::BntAllClick);
    connect(none, &QPushButton::clicked, this, &TDownloadBrowser::BntNoneClick);
    connect(BntOK, &QPushButton::clicked, this, [this] {
        // OK can be pressed before the timer has disabled it for an empty selection; that closes
        // the window but counts as a cancel.
        SelectionAccepted = SelectedCount() > 0;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(780, 500);
}

// Drops characters from the end of the body, so the first text that fits is the longest. At 10
// pixels a character and a width of 110, HOLIDAY_PICTURE.JPG (190) may take 104 once shortened,
// which gives HOL---.JPG. When no beginning fits, "---" and the extension are returned even if
// they are wider.
QString TDownloadBrowser::CellName(const QString& name, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    const QString ext = ImportFileExt(name);
    const QString body = name.left(name.size() - ext.size());
    for (qsizetype n = body.size(); n > 0; --n) {
        const QString candidate = body.left(n) + QStringLiteral("---") + ext;
        if (metrics.horizontalAdvance(candidate) <= width - 6)
            return candidate;
    }
    return QStringLiteral("---") + ext;
}

void TDownloadBrowser::AddFiles(const TImportFileList& files)
{
    MView1->LockPaint();
    for (const auto& f : files) {
        const int32_t idx = MView1->AppendImage();
        // A preview held by the entry comes first. Without one, an entry with no ObjectID gets its
        // path as the load name, and one with an ObjectID is given only its file name.
        if (!f->ThumbnailData.isEmpty()) {
            TCustomMemoryStream stream(f->ThumbnailData.constData(), f->ThumbnailData.size());
            MView1->LoadImageAt(idx, &stream, ImportFileNamePart(f->SourcePath));
        } else if (f->ObjectID.isEmpty()) {
            MView1->SetImageLoadName(idx, f->SourcePath);
        }
        MView1->SetImageFileName(idx, ImportFileNamePart(f->SourcePath));
    }
    MView1->SelectAll();
    MView1->UnlockPaint();
}

int32_t TDownloadBrowser::SelectedCount() const
{
    return MView1->GetMultiSelectedImagesCount();
}

void TDownloadBrowser::UpdateCount()
{
    const int32_t n = SelectedCount();
    // replace works in place, so it runs on a copy and CountFormat keeps its %1% for the next
    // count.
    Label2->setText(QString(CountFormat).replace(QStringLiteral("%1%"), QString::number(n)));
    BntOK->setEnabled(n > 0);
}

void TDownloadBrowser::BntAllClick()
{
    MView1->SelectAll();
    UpdateCount();
}

void TDownloadBrowser::BntNoneClick()
{
    MView1->DeselectAll();
    UpdateCount();
}

void TDownloadBrowser::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    UpdateCount();
    Timer1->start(1000);
    if (const TProgramSettings* s = ProgramSettingsOrNull(); s != nullptr && s->MCMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TDownloadBrowser::done(int result)
{
    // accept and reject both pass through here; the state is read before the base call hides the
    // window.
    if (TProgramSettings* s = ProgramSettingsOrNull())
        s->MCMaximized = isMaximized();
    QDialog::done(result);
}

void TDownloadBrowser::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() == Qt::ControlModifier && e->key() == Qt::Key_A) {
        BntAllClick();
        return;
    }
    if (e->modifiers() == Qt::ControlModifier && e->key() == Qt::Key_D) {
        BntNoneClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool RunFilePicker(QWidget* owner, TImportFileList& files)
{
    TDownloadBrowser picker(owner);
    picker.AddFiles(files);
    picker.exec();
    if (!picker.SelectionAccepted) {
        files.clear();
        return false;
    }
    TImportFileList kept;
    for (size_t i = 0; i < files.size(); ++i) {
        // Order is kept: with the middle one of A, B, C deselected, files ends as A, C. Entries
        // moved out are not read again before the list is replaced.
        if (picker.MView1->IsSelected(static_cast<int32_t>(i))) {
            files[i]->Selected = true;
            kept.push_back(std::move(files[i]));
        }
    }
    files = std::move(kept);
    return true;
}
