/*
 * Builds a dialog over the PDF page values of a parameter record and draws the resulting page. The
 * constructor creates the widgets, connects them, loads the record and only then sets ready_, so
 * signals raised while loading start no preview. After that, edits to the controls pass through
 * Changed, which updates dependent controls at once and restarts a one-shot timer that ends in
 * RebuildPreview. The preview and the OK button both read the widgets through ControlsSetup, so
 * they interpret them alike. Page navigation redraws directly, using the slicing stored by the
 * last rebuild.
 */
#include "scanboard/PdfPageSetupDialog.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/PlatformServices.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "scanboard/ScanBoardLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Rows first..last of the image as a 24-bit picture, gray when asked.
QImage RowsToImage(TIEBitmap* image, int32_t first, int32_t last, bool gray)
{
    // last is inclusive, so rows 10..19 make a picture 10 high. The rows are copied in the image's
    // own format first, so the conversion to 24 bits touches only this strip and leaves the
    // caller's image as it was.
    TIEBitmap rows;
    rows.SetLocation(ieHeap);
    rows.Allocate(image->Width(), last - first + 1, image->PixelFormat());
    image->CopyRectTo(&rows, 0, first, 0, 0, image->Width(), last - first + 1);
    if (rows.PixelFormat() != ie24BGR)
        rows.SetPixelFormat(ie24BGR);
    QImage out(rows.Width(), rows.Height(), QImage::Format_BGR888);
    // Rows are copied one at a time because the two pictures may pad their scan lines differently;
    // only width * 3 bytes of each are pixels.
    for (int32_t y = 0; y < rows.Height(); ++y)
        std::memcpy(out.scanLine(y), rows.Scanline(y), size_t(rows.Width()) * 3);
    // The pass through Grayscale8 drops the colour, and both branches end in RGB32, the format of
    // the page they are drawn on.
    return gray ? out.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32)
                : out.convertToFormat(QImage::Format_RGB32);
}

QString Inches(double v)
{
    // The number follows the user's locale, so 8.27 reads "8.3" or "8,3".
    return QLocale().toString(v, 'f', 1);
}

}  // namespace

double PdfMarginValue(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

// A picture without width or height is kept as null, so the other methods need only test image_.
// The record is held by reference and must outlive the window.
TPDFOptionsWin::TPDFOptionsWin(TIOParamsVals& params, TIEBitmap* image, QWidget* owner)
    : QDialog(owner), params_(params), image_(image && image->Width() > 0 && image->Height() > 0 ? image : nullptr)
{
    setObjectName(QStringLiteral("PDFOptionsWin"));
    setWindowTitle(QStringLiteral("PDF Page Setup"));
    auto* top = new QHBoxLayout(this);
    auto* controls = new QVBoxLayout;
    top->addLayout(controls);
    BuildPageBoxes(*controls);
    BuildLookBoxes(*controls);
    top->addLayout(BuildPreviewColumn(), 1);
    ConnectControls();
    // This must follow the building of the controls, since it writes into them. The combo boxes
    // and margin edits are already connected and do emit signals here, but Changed ignores them
    // while ready_ is false.
    RecordToControls();
    NoPreviewTip->setVisible(image_ == nullptr);
    Preview->setVisible(image_ != nullptr);
    // The page controls stay hidden until RebuildPreview finds more than one page.
    PageSN->hide();
    BntPrev->hide();
    BntNext->hide();
    ready_ = true;
    // These three calls do once, without delay, what Changed and its timer do after an edit.
    UpdatePageSizeText();
    UpdateEnabled();
    RebuildPreview();
}

// The page size and the margins, each margin with its arrows of a hundredth of an inch.
void TPDFOptionsWin::BuildPageBoxes(QVBoxLayout& controls)
{
    auto* size = new QGroupBox(QStringLiteral("Page Size"), this);
    auto* sizeLayout = new QVBoxLayout(size);
    PageSizeList = new QComboBox(size);
    // The position in this list is the stored page size, and position 0 is what UpdateEnabled and
    // UpdatePageSizeText treat as no paper chosen, so the order must not change.
    PageSizeList->addItems({QStringLiteral("(Like Image)"), QStringLiteral("A4"), QStringLiteral("Letter")});
    PageSizeTxt = new QLabel(size);
    sizeLayout->addWidget(PageSizeList);
    sizeLayout->addWidget(PageSizeTxt);
    controls.addWidget(size);

    auto* margins = new QGroupBox(QStringLiteral(" Margins (inches) "), this);
    auto* m = new QGridLayout(margins);
    // Each entry points at the member itself, so the loop can create the edit and store it there.
    // Edit2 is the left margin and Edit3 the right one.
    const std::pair<const char*, QLineEdit**> edits[] = {
        {"Top", &Edit1}, {"Left", &Edit2}, {"Right", &Edit3}, {"Bottom", &Edit4}};
    int row = 0;
    for (const auto& [label, edit] : edits) {
        *edit = new QLineEdit(QStringLiteral("1"), margins);
        auto* up = new QToolButton(margins);
        up->setArrowType(Qt::UpArrow);
        auto* down = new QToolButton(margins);
        down->setArrowType(Qt::DownArrow);
        // The handlers run long after the loop, so they capture this copy of the pointer and not
        // the loop's reference.
        QLineEdit* e = *edit;
        connect(up, &QToolButton::clicked, this, [this, e] { StepMargin(e, 0.01); });
        connect(down, &QToolButton::clicked, this, [this, e] { StepMargin(e, -0.01); });
        // Typing waits 500 ms, longer than the 50 ms of the other controls, so that a half-typed
        // number is not drawn at every key. The arrows also come this way, because StepMargin sets
        // the text.
        connect(e, &QLineEdit::textChanged, this, [this] { Changed(500); });
        m->addWidget(new QLabel(QString::fromLatin1(label), margins), row, 0);
        m->addWidget(e, row, 1);
        m->addWidget(up, row, 2);
        m->addWidget(down, row++, 3);
    }
    controls.addWidget(margins);
}

// Orientation, position, footer and quality.
void TPDFOptionsWin::BuildLookBoxes(QVBoxLayout& controls)
{
    auto* orientation = new QGroupBox(QStringLiteral("Orientation"), this);
    auto* o = new QVBoxLayout(orientation);
    PDF_Landscape = new QRadioButton(QStringLiteral("Landscape"), orientation);
    PDF_Portrait = new QRadioButton(QStringLiteral("Portrait"), orientation);
    // Radio buttons with the same parent exclude each other, so checking one clears the other.
    PDF_Landscape->setChecked(true);
    o->addWidget(PDF_Landscape);
    o->addWidget(PDF_Portrait);
    controls.addWidget(orientation);
    auto* position = new QGroupBox(QStringLiteral("Position"), this);
    auto* p = new QVBoxLayout(position);
    PosCentered = new QCheckBox(QStringLiteral("Centered"), position);
    PosCentered->setChecked(true);
    p->addWidget(PosCentered);
    controls.addWidget(position);
    auto* footer = new QGroupBox(QStringLiteral("Footer"), this);
    auto* f = new QVBoxLayout(footer);
    ChkShowPageN = new QCheckBox(QStringLiteral("Page number / Total pages"), footer);
    ChkShowDate = new QCheckBox(QStringLiteral("Date"), footer);
    ChkShowTime = new QCheckBox(QStringLiteral("Time"), footer);
    for (QCheckBox* c : {ChkShowPageN, ChkShowDate, ChkShowTime})
        f->addWidget(c);
    controls.addWidget(footer);
    auto* quality = new QGroupBox(QStringLiteral("Quality"), this);
    auto* q = new QVBoxLayout(quality);
    ImgGray = new QCheckBox(QStringLiteral("Grayscale"), quality);
    QualityList = new QComboBox(quality);
    // As with the page sizes, the position in this list is the value stored in the record, 0 to 3.
    QualityList->addItems({QStringLiteral("FlateDecode (Lossless)"), QStringLiteral("JPEG (High quality)"),
                           QStringLiteral("JPEG (Medium quality)"), QStringLiteral("JPEG (Low quality)")});
    q->addWidget(ImgGray);
    q->addWidget(QualityList);
    controls.addWidget(quality);
}

// The preview with its page controls, and the buttons under it.
QVBoxLayout* TPDFOptionsWin::BuildPreviewColumn()
{
    auto* previewBox = new QGroupBox(QStringLiteral(" Preview "), this);
    auto* pv = new QGridLayout(previewBox);
    Preview = new QLabel(previewBox);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setMinimumSize(300, 300);
    Preview->setAlignment(Qt::AlignCenter);
    NoPreviewTip = new QLabel(QStringLiteral("No Preview"), previewBox);
    NoPreviewTip->setAlignment(Qt::AlignCenter);
    PageList = new QScrollBar(Qt::Vertical, previewBox);
    PageList->setRange(0, 1);
    PageList->hide();
    pv->addWidget(Preview, 0, 0);
    // The tip shares the preview's cell; the constructor shows one of the two, depending on
    // whether there is a picture.
    pv->addWidget(NoPreviewTip, 0, 0);
    pv->addWidget(PageList, 0, 1);
    auto* sn = new QHBoxLayout;
    BntPrev = new QToolButton(previewBox);
    BntPrev->setArrowType(Qt::LeftArrow);
    BntPrev->setToolTip(QStringLiteral("Previous Page"));
    PageSN = new QLabel(previewBox);
    BntNext = new QToolButton(previewBox);
    BntNext->setArrowType(Qt::RightArrow);
    BntNext->setToolTip(QStringLiteral("Next Page"));
    sn->addWidget(BntPrev);
    sn->addWidget(PageSN, 1);
    sn->addWidget(BntNext);
    pv->addLayout(sn, 1, 0);
    auto* right = new QVBoxLayout;
    right->addWidget(previewBox, 1);
    auto* buttons = new QHBoxLayout;
    BntReset = new QPushButton(QStringLiteral("Reset"), this);
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(BntReset);
    buttons->addStretch(1);
    buttons->addWidget(BntOK);
    buttons->addWidget(ButtonCancel);
    right->addLayout(buttons);
    return right;
}

void TPDFOptionsWin::ConnectControls()
{
    updateTimer_ = new QTimer(this);
    // Every change restarts this timer, so a burst of edits ends in a single rebuild after the
    // last of them.
    updateTimer_->setSingleShot(true);
    connect(updateTimer_, &QTimer::timeout, this, [this] { RebuildPreview(); });
    connect(PageSizeList, &QComboBox::currentIndexChanged, this, [this] { Changed(50); });
    connect(QualityList, &QComboBox::currentIndexChanged, this, [this] { Changed(50); });
    // clicked comes from the user and not from setChecked, so loading the record or resetting does
    // not reach this handler. The combo boxes above do signal when set from code, which is why
    // ready_ is needed.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{PDF_Landscape, PDF_Portrait, PosCentered, ChkShowDate,
                                                                      ChkShowPageN, ChkShowTime, ImgGray})
        connect(b, &QAbstractButton::clicked, this, [this] { Changed(50); });
    connect(PageList, &QScrollBar::valueChanged, this, [this] {
        // The flag is set while GoToPage or RebuildPreview moves the bar itself; without it their
        // own changes would start another rebuild from inside the first.
        if (PageList->property("programmatic").toBool())
            return;
        RebuildPreview();
    });
    connect(BntPrev, &QToolButton::clicked, this, [this] { GoToPage(PageList->value() - 1); });
    connect(BntNext, &QToolButton::clicked, this, [this] { GoToPage(PageList->value() + 1); });
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BntReset, &QPushButton::clicked, this, [this] { BntResetClick(); });
}

// The controls take the record's values; values out of range are mended in the record.
void TPDFOptionsWin::RecordToControls()
{
    // The limits match the entries of the two lists, three sizes and four qualities.
    if (params_.PDF_TOBREL_PAGESIZE < 0 || params_.PDF_TOBREL_PAGESIZE > 2)
        params_.PDF_TOBREL_PAGESIZE = 0;
    if (params_.PDF_TOBREL_QUALITY < 0 || params_.PDF_TOBREL_QUALITY > 3)
        params_.PDF_TOBREL_QUALITY = 0;
    PageSizeList->setCurrentIndex(params_.PDF_TOBREL_PAGESIZE);
    QualityList->setCurrentIndex(params_.PDF_TOBREL_QUALITY);
    ImgGray->setChecked(params_.PDF_TOBREL_GRAY);
    (params_.PDF_Tobrel_Landscape ? PDF_Landscape : PDF_Portrait)->setChecked(true);
    PosCentered->setChecked(params_.PDF_TOBREL_PAGECENTERED);
    ChkShowPageN->setChecked(params_.PDF_TOBREL_SHOWPAGEN);
    ChkShowDate->setChecked(params_.PDF_TOBREL_SHOWDATE);
    ChkShowTime->setChecked(params_.PDF_TOBREL_SHOWTIME);
    // The record holds thousandths of an inch, so 300 is shown as 0.30. QString::number writes a
    // point in any locale, which PdfMarginValue reads back.
    Edit1->setText(QString::number(params_.PDF_TOBREL_TOP / 1000.0, 'f', 2));
    Edit4->setText(QString::number(params_.PDF_TOBREL_BOTTOM / 1000.0, 'f', 2));
    Edit2->setText(QString::number(params_.PDF_TOBREL_LEFT / 1000.0, 'f', 2));
    Edit3->setText(QString::number(params_.PDF_TOBREL_RIGHT / 1000.0, 'f', 2));
}

TPdfPageSetup TPDFOptionsWin::ControlsSetup() const
{
    TPdfPageSetup s;
    // A combo box reports -1 when nothing is selected; the clamp turns that into the first entry.
    s.PageSize = std::clamp(PageSizeList->currentIndex(), 0, 2);
    s.Landscape = PDF_Landscape->isChecked();
    s.Centered = PosCentered->isChecked();
    // Negative margins become 0, and the product is rounded rather than cut off: 0.3456 inch gives
    // 346 thousandths.
    s.TopMils = int32_t(std::lround(std::max(0.0, PdfMarginValue(Edit1->text())) * 1000));
    s.LeftMils = int32_t(std::lround(std::max(0.0, PdfMarginValue(Edit2->text())) * 1000));
    s.RightMils = int32_t(std::lround(std::max(0.0, PdfMarginValue(Edit3->text())) * 1000));
    s.BottomMils = int32_t(std::lround(std::max(0.0, PdfMarginValue(Edit4->text())) * 1000));
    s.Quality = std::clamp(QualityList->currentIndex(), 0, 3);
    s.Gray = ImgGray->isChecked();
    s.ShowPageNumber = ChkShowPageN->isChecked();
    s.ShowDate = ChkShowDate->isChecked();
    s.ShowTime = ChkShowTime->isChecked();
    return s;
}

void TPDFOptionsWin::Changed(int32_t delayMs)
{
    // Setting controls from code, at construction or on reset, ends here until ready_ is set
    // again.
    if (!ready_)
        return;
    updateTimer_->stop();
    UpdatePageSizeText();
    UpdateEnabled();
    updateTimer_->start(delayMs);
}

void TPDFOptionsWin::UpdateEnabled()
{
    // With "(Like Image)" there is no paper to place the picture on, so orientation, centring,
    // margins and footer are disabled. Quality and grayscale still apply and stay enabled.
    const bool paper = PageSizeList->currentIndex() != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{PosCentered, ChkShowDate, ChkShowPageN, ChkShowTime, Edit1, Edit2,
                                                       Edit3, Edit4, PDF_Landscape, PDF_Portrait})
        w->setEnabled(paper);
    // The margin arrows have no members of their own and are found by their direction. The page
    // buttons point left and right, so they are passed over.
    for (QToolButton* b : findChildren<QToolButton*>())
        if (b->arrowType() == Qt::UpArrow || b->arrowType() == Qt::DownArrow)
            b->setEnabled(paper);
}

void TPDFOptionsWin::UpdatePageSizeText()
{
    const TPdfPageSetup s = ControlsSetup();
    // A page sized like the image has no size to show when there is no image.
    if (s.PageSize == 0 && image_ == nullptr) {
        PageSizeTxt->clear();
        return;
    }
    // Without an image only a paper size gets this far, and 96 x 96 merely fills the picture
    // arguments.
    const TPdfPageFrame f = PdfPageFrame(s, image_ ? image_->Width() : 96, image_ ? image_->Height() : 96);
    PageSizeTxt->setText(Inches(f.WidthIn) + QStringLiteral(" x ") + Inches(f.HeightIn) + QStringLiteral(" inches"));
}

void TPDFOptionsWin::StepMargin(QLineEdit* edit, double step)
{
    // Stepping down stops at 0, and text that is no number counts as 0, so one step up from it
    // gives 0.01. The new text triggers the edit's textChanged, which schedules the preview.
    const double v = std::max(0.0, PdfMarginValue(edit->text()) + step);
    edit->setText(QString::number(v, 'f', 2));
}

void TPDFOptionsWin::GoToPage(int32_t page)
{
    if (slicing_.PageCount <= 1 || image_ == nullptr)
        return;
    // Callers pass the neighbouring page without checking it, so stepping past either end is
    // brought back here and then dropped as no change.
    page = std::clamp(page, 0, slicing_.PageCount - 1);
    if (page == PageList->value())
        return;
    // The flag silences the scroll bar's handler, leaving the explicit call below as the only
    // rebuild.
    PageList->setProperty("programmatic", true);
    PageList->setValue(page);
    PageList->setProperty("programmatic", false);
    RebuildPreview();
}

void TPDFOptionsWin::RebuildPreview()
{
    // A direct call already draws the latest control values, so a rebuild still waiting on the
    // timer would only repeat it.
    updateTimer_->stop();
    if (!ready_ || image_ == nullptr)
        return;
    GuardHandler(lcScanBoard(), "RebuildPreview", [&] {
        const TPdfPageSetup s = ControlsSetup();
        const TPdfPageFrame f = PdfPageFrame(s, image_->Width(), image_->Height());
        slicing_ = PdfSlicing(f, image_->Width(), image_->Height());
        // Shrinking the range can move the bar's value and emit valueChanged, which would re-enter
        // this method without the flag.
        PageList->setProperty("programmatic", true);
        PageList->setRange(0, std::max(0, slicing_.PageCount - 1));
        PageList->setProperty("programmatic", false);
        PageList->setVisible(slicing_.PageCount > 1);
        const bool many = slicing_.PageCount > 1;
        PageSN->setVisible(many);
        BntPrev->setVisible(many);
        BntNext->setVisible(many);
        // The value is read after the new range is set, so it fits the new page count: going from
        // five pages to three while on the last moves the value from 4 to 2, shown as "Page: 3 of
        // 3".
        const int32_t page = many ? PageList->value() : 0;
        PageSN->setText(QStringLiteral("Page: ") + QString::number(page + 1) + QStringLiteral(" of ") +
                        QString::number(slicing_.PageCount));
        const TPdfPiece piece = PdfPiece(f, slicing_, s, image_, page);
        // Only the rows that fall on this page are copied and converted, not the whole picture.
        const QImage rows = RowsToImage(image_, piece.Row0, piece.Row1, s.Gray);
        const int32_t w = piece.LeftPad + piece.PictureWidth + piece.RightPad;
        const int32_t h = piece.TopPad + rows.height() + piece.BottomPad;
        // A QImage with a zero side is null and cannot be painted on, and its width is a divisor
        // below, so each side is at least 1.
        page_ = QImage(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
        page_.fill(Qt::white);
        QPainter painter(&page_);
        painter.drawImage(piece.LeftPad + piece.ImageX, piece.TopPad, rows);
        // Painting has to end before the page is scaled into another image.
        painter.end();

        // The preview: the page fitted into the box, the printable area dashed, the footer greeked.
        const QSize box = Preview->size().boundedTo(QSize(2000, 2000)).expandedTo(QSize(50, 50));
        QImage shown = page_.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter deco(&shown);
        const double k = double(shown.width()) / page_.width();
        if (!f.LikeImage && (s.TopMils || s.BottomMils || s.LeftMils || s.RightMils)) {
            // The margins are in points and the drawing in shown pixels: a 612-point page shown
            // 306 pixels wide gives 0.5, so a 36-point margin is drawn 18 pixels in.
            const double ptToPx = double(shown.width()) / f.WidthPt;
            QRectF margin(f.LeftPt * ptToPx, f.TopPt * ptToPx, (f.WidthPt - f.LeftPt - f.RightPt) * ptToPx,
                          (f.HeightPt - f.TopPt - f.BottomPt) * ptToPx);
            deco.setPen(QPen(Qt::black, 1, Qt::DashLine));
            deco.setBrush(Qt::NoBrush);
            deco.drawRect(margin);
        } else {
            deco.setPen(QPen(Qt::black, 1, Qt::DashLine));
            // The one-pixel reduction keeps the right and bottom lines inside the picture.
            deco.drawRect(QRectF(0, 0, shown.width() - 1, shown.height() - 1));
        }
        if (!f.LikeImage) {
            QFont font = deco.font();
            // The footer shrinks with the preview: 4 * 96 / 72 is about 5.3, so k = 1 gives 5
            // pixels, while k = 0.25 would give 1 and is raised to 3.
            font.setPixelSize(std::max(3, int(std::lround(4 * k * 96 / 72))));
            deco.setFont(font);
            deco.setPen(Qt::black);
            const int baseline = shown.height() - 1;
            if (s.ShowPageNumber) {
                const QString n = many ? QString::number(page + 1) + QLatin1Char('/') + QString::number(slicing_.PageCount)
                                       : QStringLiteral("1/1");
                // Each character becomes a K, so "12/30" is drawn as five of them: the footer's
                // place and length show, not its text.
                const QString g(n.size(), QLatin1Char('K'));
                deco.drawText(QRect(0, 0, shown.width(), baseline), Qt::AlignHCenter | Qt::AlignBottom, g);
            }
            if (s.ShowDate || s.ShowTime) {
                QLocale loc;
                // The time is the one at which the window was created, so the footer's length does
                // not vary between rebuilds for that reason.
                const QString t = s.ShowDate && s.ShowTime ? loc.toString(openTime_, QLocale::ShortFormat)
                                  : s.ShowDate             ? loc.toString(openTime_.date(), QLocale::ShortFormat)
                                                           : loc.toString(openTime_.time(), QLocale::LongFormat);
                const QString g(t.size(), QLatin1Char('K'));
                deco.drawText(QRect(0, 0, shown.width() - 3, baseline), Qt::AlignRight | Qt::AlignBottom, g);
            }
        }
        deco.end();
        Preview->setPixmap(QPixmap::fromImage(shown));
    });
}

void TPDFOptionsWin::BntOKClick()
{
    // The widgets are read afresh, so an edit still waiting for its preview is stored too.
    const TPdfPageSetup s = ControlsSetup();
    params_.PDF_TOBREL_PAGESIZE = s.PageSize;
    params_.PDF_TOBREL_QUALITY = s.Quality;
    params_.PDF_TOBREL_GRAY = s.Gray;
    params_.PDF_TOBREL_TOP = s.TopMils;
    params_.PDF_TOBREL_BOTTOM = s.BottomMils;
    params_.PDF_TOBREL_LEFT = s.LeftMils;
    params_.PDF_TOBREL_RIGHT = s.RightMils;
    params_.PDF_Tobrel_Landscape = s.Landscape;
    params_.PDF_TOBREL_PAGECENTERED = s.Centered;
    params_.PDF_TOBREL_SHOWPAGEN = s.ShowPageNumber;
    params_.PDF_TOBREL_SHOWDATE = s.ShowDate;
    params_.PDF_TOBREL_SHOWTIME = s.ShowTime;
    accept();
}

void TPDFOptionsWin::BntResetClick()
{
    // Signals from the lists and edits are ignored while the defaults go in, and the single
    // Changed at the end covers them all. The record itself is not written here; that waits for
    // OK.
    ready_ = false;
    PageSizeList->setCurrentIndex(2);
    QualityList->setCurrentIndex(0);
    ImgGray->setChecked(false);
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4})
        e->setText(QStringLiteral("0.30"));
    PDF_Landscape->setChecked(true);
    PosCentered->setChecked(true);
    for (QCheckBox* c : {ChkShowDate, ChkShowPageN, ChkShowTime})
        c->setChecked(false);
    ready_ = true;
    Changed(50);
}

void TPDFOptionsWin::keyPressEvent(QKeyEvent* e)
{
    QWidget* focus = focusWidget();
    const bool inEdit = focus == Edit1 || focus == Edit2 || focus == Edit3 || focus == Edit4;
    // Up and Down in a margin edit act like its arrow buttons, by a hundredth of an inch.
    if (inEdit && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
        StepMargin(static_cast<QLineEdit*>(focus), e->key() == Qt::Key_Up ? 0.01 : -0.01);
        return;
    }
    // Home, End and the page keys turn preview pages only when focus is outside the margin edits
    // and the page size list, which use these keys themselves. End passes -1 if nothing has been
    // sliced, and GoToPage returns before using it.
    if (image_ != nullptr && !inEdit && focus != PageSizeList) {
        switch (e->key()) {
        case Qt::Key_Home: GoToPage(0); return;
        case Qt::Key_PageUp: GoToPage(PageList->value() - 1); return;
        case Qt::Key_PageDown: GoToPage(PageList->value() + 1); return;
        case Qt::Key_End: GoToPage(slicing_.PageCount - 1); return;
        default: break;
        }
    }
    QDialog::keyPressEvent(e);
}

bool RunPdfPageSetup(TIOParamsVals& params, TIEBitmap* image, QWidget* owner)
{
    // It starts out false and lives outside the guarded block, so a failure in the window is
    // reported like a cancel.
    bool accepted = false;
    GuardHandler(lcScanBoard(), "RunPdfPageSetup", [&] {
        TPDFOptionsWin window(params, image, owner);
        accepted = window.exec() == QDialog::Accepted;
    });
    return accepted;
}

void IEAddPdfPageSetup(TIEPlatformServices& services)
{
    services.PdfOptionsDialog = [](TVaruzIrIO& io, TIOParamsVals& params, void* parent) {
        // The result is not passed on: the caller finds accepted values in params. The bitmap of
        // the I/O component serves as the preview picture, and parent must be a QWidget or null
        // for this cast.
        RunPdfPageSetup(params, io.IEBitmap(), static_cast<QWidget*>(parent));
    };
}
