/*
 * Lets the user choose how the viewer's picture is encoded, and sends the result by mail. A change
 * of format or quality leads to EncodeAttachment, which fetches the picture from the host, encodes
 * it into attachment_ and loads the encoded form back into the preview. ready_ holds this back
 * until the first show, when FormShow encodes once. BntSendClick writes the stream to a file in
 * this run's folder and passes its path to TMAPIMail. Both accepting and cancelling end in done(),
 * which stores the two list positions in the settings.
 */
#include "output/EmailWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <new>

#include "output/OutputLog.h"
#include "platform/qt/TSafeSaveFile.h"
#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "output/EmailPreviewTouch.h"
#include "output/MailHandOff.h"
#include "output/OutputHost.h"
#include "platform/core/Streams.h"
#include "views/ImageView.h"

namespace {
// The values are positions in FormatList and are also what the settings store, so the order has to
// match the items added in the constructor.
enum TEmailFormat { efBMP, efGIF, efJPG, efPNG, efTIF, efPDF };
}

// The saved choices are set before the lists are connected, and ready_ is still false, so building
// the window encodes nothing.
TEmailWindow::TEmailWindow(TOutputHost& host, QWidget* owner)
    : QDialog(owner), host_(host), attachment_(std::make_unique<TMemoryStream>())
{
    setWindowTitle(QStringLiteral("Email"));
    auto* root = new QHBoxLayout(this);
    auto* previewGroup = new QGroupBox(QStringLiteral("Preview"), this);
    auto* previewLayout = new QVBoxLayout(previewGroup);
    VaruzIrView1 = new TVaruzIrView(previewGroup);
    VaruzIrView1->SetScrollBarsAlwaysVisible(true);
    VaruzIrView1->SetBackground(0xFFFFFF);
    VaruzIrView1->SetMouseInteract({miScroll});
    VaruzIrView1->MouseWheelParams().WheelAction = 0;
    // The cursor follows from comparing the zoom that would fit with the current one: a fit of 80
    // percent at a zoom of 100 means there is something to pan.
    VaruzIrView1->OnMouseMove = [this](TVaruzIrView* v, TIEShiftState shift, int32_t, int32_t) {
        // A picture that fits shows the plain cursor; one to pan shows the hand.
        const double fit = std::min(5000.0, v->GetFitZoom());
        if (fit >= v->ZoomPercent())
            v->SetCursor(crDefault);
        else
            v->SetCursor((shift.Buttons & Qt::LeftButton) ? crMyCloseHand : crMyOpenHand);
    };
    Touch = new TEmailPreviewTouch(VaruzIrView1);
    previewLayout->addWidget(VaruzIrView1);
    root->addWidget(previewGroup, 1);

    auto* side = new QVBoxLayout;
    auto* form = new QFormLayout;
    FormatList = new QComboBox(this);
    FormatList->addItems({"BMP", "GIF", "JPG", "PNG", "TIF", "PDF"});
    QualityList = new QComboBox(this);
    QualityList->addItems({"30", "40", "50", "60", "70", "80", "85", "90", "95", "100"});
    QualityList->setCurrentIndex(7);
    Label3 = new QLabel(QStringLiteral("Quality:"), this);
    Filename = new QLineEdit(this);
    Filesize = new QLabel(this);
    form->addRow(QStringLiteral("File Format:"), FormatList);
    form->addRow(Label3, QualityList);
    form->addRow(QStringLiteral("Filename:"), Filename);
    form->addRow(QString(), Filesize);
    side->addLayout(form);
    side->addStretch(1);
    BntSend = new QPushButton(QStringLiteral("Send Email"), this);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    side->addWidget(BntSend);
    side->addWidget(BntCancel);
    root->addLayout(side);

    // FormCreate
    TProgramSettings& s = host_.Settings();
    // A stored value outside the list falls back to position 3, PNG.
    const int32_t format = s.EmailFormat >= 0 && s.EmailFormat <= 5 ? s.EmailFormat : 3;
    // The setting holds a position in the list, not a percentage: the fallback 7 stands for 90.
    const int32_t quality = s.JPEGEmailQuality >= 0 && s.JPEGEmailQuality < QualityList->count() ? s.JPEGEmailQuality : 7;
    {
        const QSignalBlocker block(FormatList);
        FormatList->setCurrentIndex(format);
    }
    QualityList->setCurrentIndex(quality);
    // Called by hand for the proposed name and the visibility of the quality list; its encoding
    // step is skipped until ready_ is set.
    FormatListChange();
    if (DarkSkinOn)
        ApplyDarkThemeToForm(this, false, false);

    connect(FormatList, &QComboBox::currentIndexChanged, this, [this] { FormatListChange(); });
    connect(QualityList, &QComboBox::currentIndexChanged, this, [this] {
        if (ready_)
            EncodeAttachment();
    });
    connect(BntSend, &QPushButton::clicked, this, [this] { BntSendClick(); });
    connect(BntCancel, &QPushButton::clicked, this, [this] { reject(); });
    resize(ScaleByDpi(740), ScaleByDpi(500));
}

// Defined here because the header only declares TMemoryStream, and unique_ptr needs the complete
// type to delete it.
TEmailWindow::~TEmailWindow() = default;

void TEmailWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!ready_)
        FormShow();
}

// Runs its work once; showing the window again keeps the encoded attachment and the position.
void TEmailWindow::FormShow()
{
    if (ready_)
        return;
    EncodeAttachment();
    // Set after the first encoding; from here on a change in either list encodes again.
    ready_ = true;
    host_.LoadCustomCursors();
    // Centres the window over its owner's top-level window; without an owner the position is left
    // as it is.
    if (QWidget* main = parentWidget())
        move(main->window()->geometry().center() - rect().center());
}

// The choices are stored on cancel too. The touch timer is stopped so that a waiting zoom does not
// reach the preview after closing.
void TEmailWindow::done(int r)
{
    TProgramSettings& s = host_.Settings();
    s.EmailFormat = FormatList->currentIndex();
    s.JPEGEmailQuality = QualityList->currentIndex();
    Touch->TouchZoom_ClickTimer->stop();
    QDialog::done(r);
}

void TEmailWindow::ShowMessage(const QString& text, int32_t type)
{
    TMyMessager box;
    box.ShowMessageBox(text, type, mbOK, 0, this);
}

QString TEmailWindow::SizeText(int64_t bytes)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    // Adding 1023 before the division rounds up: 1 byte gives 1KB, 1024 still 1KB and 1025 gives
    // 2KB. In an English locale 1500000 bytes read 1,465KB.
    return locale.toString(qlonglong((bytes + 1023) / 1024)) + QStringLiteral("KB");
}

// Only JPG offers a quality. The name is proposed afresh on each change of format, so a name typed
// before is replaced.
void TEmailWindow::FormatListChange()
{
    const bool jpeg = FormatList->currentIndex() == efJPG;
    Label3->setVisible(jpeg);
    QualityList->setVisible(jpeg);
    QString name = ExtractFileBody(host_.CurrentFile()) + QLatin1Char('.') + FormatList->currentText().toLower();
    if (HasNonAnsiChars(name))
        name = WideNameToAnsiKey(name.toUpper(), false);
    Filename->setText(name);
    if (ready_)
        EncodeAttachment();
}

// Replaces the attachment with a fresh encoding and shows it. If the host supplies no picture, the
// new stream stays empty, the preview keeps its content and the size reads 0KB.
void TEmailWindow::EncodeAttachment()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    attachment_ = std::make_unique<TMemoryStream>();
    try {
        TIEBitmap bitmap;
        TIOParamsVals viewer;
        if (host_.CopyViewerImage(bitmap, viewer)) {
            TVaruzIrIO io(&bitmap);
            TIOParamsVals& p = io.Params();
            p.SetDefaultParams();
            p.SetDpiX(viewer.DPIX);
            p.SetDpiY(viewer.DPIX);
            bool ok = false;
            const int quality = QualityList->currentText().toInt(&ok);
            // Set whatever the format is; 90 stands in when the list has no readable number.
            p.JPEG_QUALITY = ok ? quality : 90;
            TMemoryStream& out = *attachment_;
            TVaruzIrIO* preview = VaruzIrView1->GetIO();
            switch (FormatList->currentIndex()) {
            case efBMP: io.SaveToStreamBMP(out); break;
            case efGIF: io.SaveToStreamGIF(out); break;
            case efJPG: io.SaveToStreamJpeg(out); break;
            case efPNG: io.SaveToStreamPNG(out); break;
            case efTIF: io.SaveToStreamTIFF(out); break;
            case efPDF: {
                // The preview shows the JPEG that the document carries.
                p.JPEG_QUALITY = 90;
                io.SaveToStreamJpeg(out);
                out.SetPosition(0);
                preview->LoadFromStreamJpeg(out);
                // The JPEG was only for the preview, so the PDF gets a stream of its own. This
                // destroys the old one, and the reference out must not be used after this line.
                attachment_ = std::make_unique<TMemoryStream>();
                p.PDF_COMPRESSION = 4;
                if (!bitmap.IsEmpty() && viewer.DPIX > 0 && viewer.DPIY > 0) {
                    // Inches times 72, so the page keeps the picture's physical size: 1200 pixels
                    // at 300 DPI are 4 inches and give 288. A DPI of zero is kept out by the
                    // condition above.
                    p.PDF_PAPERWIDTH = int32_t(std::lround(double(bitmap.Width()) / viewer.DPIX * 72));
                    p.PDF_PAPERHEIGHT = int32_t(std::lround(double(bitmap.Height()) / viewer.DPIY * 72));
                }
                io.SaveToStreamPDF(*attachment_);
                break;
            }
            }
            // Taken again from attachment_, because the PDF case has replaced the stream.
            TMemoryStream& encoded = *attachment_;
            // Loading has to begin at the first byte, not where the writing ended.
            encoded.SetPosition(0);
            switch (FormatList->currentIndex()) {
            case efBMP: preview->LoadFromStreamBMP(encoded); break;
            case efGIF: preview->LoadFromStreamGIF(encoded); break;
            case efJPG: preview->LoadFromStreamJpeg(encoded); break;
            case efPNG: preview->LoadFromStreamPNG(encoded); break;
            case efTIF: preview->LoadFromStreamTIFF(encoded); break;
            default: break;
            }
            encoded.SetPosition(0);
            VaruzIrView1->Update();
        }
    } catch (const EPlinderError& e) {
        qCWarning(lcOutput) << "encoding failed:" << e.what();
    } catch (const std::bad_alloc&) {
        qCWarning(lcOutput) << "encoding failed: out of memory";
    }
    // Reached after success and after the caught errors alike, so the size matches the current
    // stream and the wait cursor is taken off again.
    Filesize->setText(SizeText(attachment_->Size()));
    QGuiApplication::restoreOverrideCursor();
}

// Failures up to the commit leave the window open for another try. Once the mail program has been
// called the window closes, even when sending reports an error.
void TEmailWindow::BntSendClick()
{
    const QString typed = Filename->text().trimmed();
    // Only a bare, plain file name is written, and only into the private folder.
    const QString name = SafeAttachmentName(typed);
    // An empty result means nothing usable was left of the typed name, for example when it ends in
    // a slash.
    if (name.isEmpty()) {
        ShowMessage(QStringLiteral("Filename is invalid"), mtInformation);
        Filename->setFocus();
        return;
    }
    const QString folder = TEmailAttachmentFolder::ForThisRun().Path();
    if (folder.isEmpty()) {
        ShowMessage(QStringLiteral("Email Folder cannot be created."), mtInformation);
        return;
    }
    const QString path = QDir(folder).filePath(name);
    TSafeSaveFile file(path);
    TMemoryStream& data = *attachment_;
    // A short write counts as failure too, and commit has to succeed before the path is handed on.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(static_cast<const char*>(data.Memory()), data.Size()) != data.Size() || !file.commit()) {
        ShowMessage(QStringLiteral("Failed to prepare the attachment."), mtInformation);
        return;
    }
    sentFile_ = path;
    // Hidden before Send, which waits in an event loop of its own until the started program ends.
    hide();
    TMAPIMail mail;
    mail.Attachments << path;
    if (!mail.Send())
        ShowMessage(QStringLiteral("Error in sending images: ") + MapiErrorText(mail.LastError), mtError);
    // The mail program may read the attachment later: it stays until the program ends.
    accept();
}
