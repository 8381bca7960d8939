/*
 * Loads the slide-show options from the shared TProgramSettings into widgets and writes them back
 * when the window closes, by whichever button. Both dialogs work on that one settings object: the
 * options window stores its fields in done(), while the effect chooser it opens stores the effect
 * list and duration itself, and only on OK. The music combo box mirrors songs_ and has to be
 * refilled before an index is selected in it. In the chooser a timer alternates two generated
 * sample pictures through PreviewStep(), after showEvent() has scaled them to the screen and shown
 * the first one.
 */
#include "viewer/slideshow/SlideShowSettingsDialog.h"

#include "shell/NumericEdits.h"
#include "shell/UiHelpers.h"
#include "viewer/slideshow/SlideEffects.h"
#include "viewer/slideshow/SlideShowMusic.h"
#include "shell/ProgramWindow.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/IEHelpersQt.h"
#include "viewer/loading/PrefetchResample.h"
#include "views/ImageView.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <set>

namespace {

// Packs the colour with red in the lowest byte and blue in the third, the reverse of QRgb: (30,
// 90, 200) becomes 0xC85A1E. The top byte stays 0, as SetColor() expects.
uint32_t ToTColor(const QColor& c) { return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16); }

// Two small sample pictures of the same kind for the preview.
QImage MakeSample(int which)
{
    // RGB32 lets PreviewStep() read the rows directly as QRgb without converting first.
    QImage img(160, 120, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 160, 120);
    g.setColorAt(0, which == 0 ? QColor(30, 90, 200) : QColor(220, 120, 30));
    g.setColorAt(1, which == 0 ? QColor(140, 220, 250) : QColor(250, 230, 120));
    p.fillRect(img.rect(), g);
    p.setBrush(which == 0 ? QColor(250, 250, 250) : QColor(60, 130, 40));
    p.setPen(Qt::NoPen);
    if (which == 0)
        p.drawEllipse(QPoint(80, 60), 35, 35);
    else
        p.drawPolygon(QPolygon({QPoint(20, 110), QPoint(80, 20), QPoint(140, 110)}));
    return img;
}

// Copies row by row through Scanline(), so neither side's row padding matters. The bytes go in as
// blue, green, red; false means the bitmap could not be allocated.
bool ToBitmap24(const QImage& image, TIEBitmap& bmp)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (!bmp.Allocate(rgb.width(), rgb.height(), ie24BGR))
        return false;
    for (int y = 0; y < rgb.height(); ++y) {
        auto* dst = static_cast<uint8_t*>(bmp.Scanline(y));
        const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            dst[x * 3] = uint8_t(qBlue(src[x]));
            dst[x * 3 + 1] = uint8_t(qGreen(src[x]));
            dst[x * 3 + 2] = uint8_t(qRed(src[x]));
        }
    }
    return true;
}

// Counterpart of ToBitmap24(): bmp must hold 24-bit pixels in blue, green, red order. The result
// is RGB32 again, the layout PreviewStep() relies on.
QImage FromBitmap24(TIEBitmap& bmp)
{
    QImage img(bmp.Width(), bmp.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bmp.Height(); ++y) {
        const auto* src = static_cast<const uint8_t*>(bmp.Scanline(y));
        auto* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < bmp.Width(); ++x)
            dst[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
    }
    return img;
}

}  // namespace

// ---- Options window ----

TSlideShowSettings::TSlideShowSettings(TProgramSettings* settings, const QList<TSlideShowMP3>& songs, bool hasSound,
                                       QWidget* parent)
    : QDialog(parent), settings_(settings), songs_(songs)
{
    setWindowTitle(QStringLiteral("Slide Show Options"));
    auto* grid = new QGridLayout;
    // The last widget of each grid row advances the counter with row++, so a widget added to a row
    // has to go before that one.
    int row = 0;
    ColorSelector = new QPushButton(this);
    ColorSelector->setCursor(Qt::PointingHandCursor);
    // A swatch to click, not a stop of the Tab key: the focus starts on "Auto Play".
    ColorSelector->setFocusPolicy(Qt::NoFocus);
    ColorSelector->setFixedSize(40, 20);
    grid->addWidget(new QLabel(QStringLiteral("Background Color:"), this), row, 0);
    grid->addWidget(ColorSelector, row++, 1);
    AutoPlay = new QCheckBox(QStringLiteral("Auto Play"), this);
    BrightEdit = new TMySpinEdit(this);
    BrightEdit->setObjectName(QStringLiteral("BrightEdit"));
    BrightEdit->SetMinValue(1);
    BrightEdit->SetMaxValue(60);
    BrightEdit->SetValue(5);
    LBLSeconds = new QLabel(QStringLiteral("Seconds"), this);
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(AutoPlay);
    delayRow->addWidget(BrightEdit);
    delayRow->addWidget(LBLSeconds);
    delayRow->addStretch();
    grid->addLayout(delayRow, row++, 0, 1, 3);
    RandomPlay = new QCheckBox(QStringLiteral("Random"), this);
    UseRepeat = new QCheckBox(QStringLiteral("Loop"), this);
    UseRepeat->setChecked(true);
    grid->addWidget(RandomPlay, row, 0);
    grid->addWidget(UseRepeat, row++, 1);
    UseStretch = new QCheckBox(QStringLiteral("Stretch Small Images"), this);
    UseStretch->setChecked(true);
    CropToFit = new QCheckBox(QStringLiteral("Crop to Fit Full Screen"), this);
    grid->addWidget(UseStretch, row, 0);
    grid->addWidget(CropToFit, row++, 1);
    UseSmooth = new QCheckBox(QStringLiteral("Smooth Rendering"), this);
    UseSmooth->setChecked(true);
    grid->addWidget(UseSmooth, row++, 0);
    // The number in this caption is fixed text; the chooser builds its rows from SlideEffectCount
    // instead.
    UseEffects = new QCheckBox(QStringLiteral("Use Transitional Effects   -   ( 156 effects )"), this);
    UseEffects->setChecked(true);
    BntEffects = new QPushButton(QStringLiteral("..."), this);
    BntEffects->setToolTip(QStringLiteral("Select Transitional Effects"));
    grid->addWidget(UseEffects, row, 0, 1, 2);
    grid->addWidget(BntEffects, row++, 2);
    UseText = new QCheckBox(QStringLiteral("Show Date Time Photo Taken"), this);
    UseText->setChecked(true);
    UseSN = new QCheckBox(QStringLiteral("Show File Index"), this);
    grid->addWidget(UseText, row, 0);
    grid->addWidget(UseSN, row++, 1);
    ChkMP3 = new QCheckBox(QStringLiteral("Music"), this);
    MP3List = new QComboBox(this);
    BntMP3 = new QPushButton(QStringLiteral("..."), this);
    BntMP3->setToolTip(QStringLiteral("Select Slideshow Music"));
    grid->addWidget(ChkMP3, row, 0);
    grid->addWidget(MP3List, row, 1);
    grid->addWidget(BntMP3, row++, 2);

    BntReset = new QPushButton(QStringLiteral("Reset"), this);
    BntPlay = new QPushButton(QStringLiteral("Play"), this);
    BntPlay->setDefault(true);
    QFont bold = BntPlay->font();
    bold.setBold(true);
    BntPlay->setFont(bold);
    BntCancel = new QPushButton(QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BntReset);
    buttons->addStretch();
    buttons->addWidget(BntPlay);
    buttons->addWidget(BntCancel);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addStretch(1);  // the rows stay together in a window taller than they need
    outer->addLayout(buttons);

    // These four boxes decide which other controls are shown. They are connected only now because
    // UpdateVisibility() touches widgets from all the rows, and loading the values below can
    // already fire the signal.
    for (QCheckBox* box : {AutoPlay, UseStretch, UseEffects, ChkMP3})
        connect(box, &QCheckBox::toggled, this, [this] { UpdateVisibility(); });
    connect(ColorSelector, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(IEQColorOf(color_), this, QString());
        // An invalid colour means the colour dialog was cancelled; the old one stays.
        if (c.isValid())
            SetColor(ToTColor(c));
    });
    connect(BntEffects, &QPushButton::clicked, this, [this] {
        // The chooser writes its own result into settings_ on OK, so there is nothing to take over
        // here, and done() leaves those two fields alone.
        TForEffectList chooser(settings_, this);
        chooser.exec();
    });
    connect(BntMP3, &QPushButton::clicked, this, [this] { BntMP3Click(); });
    connect(BntReset, &QPushButton::clicked, this, [this] { BntResetClick(); });
    // The flag is set before accept() closes the window, because the starter decides by
    // PlayPressed and not by the dialog's result code.
    connect(BntPlay, &QPushButton::clicked, this, [this] {
        PlayPressed = true;
        accept();
    });
    connect(BntCancel, &QPushButton::clicked, this, [this] { reject(); });

    // Last values.
    const TProgramSettings& s = *settings_;
    settings_->SS_SlideSize = 0;
    SetColor(s.SS_BColor);
    AutoPlay->setChecked(s.SS_AutoPlay);
    // A stored delay outside the edit's range of 1 to 60 falls back to 3, the same value Reset
    // uses: 60 stays 60, while 0 or 75 becomes 3.
    BrightEdit->SetValue(s.SS_DelayTime >= 1 && s.SS_DelayTime <= 60 ? s.SS_DelayTime : 3);
    RandomPlay->setChecked(s.SS_RandomPlay);
    UseStretch->setChecked(s.SS_Stretch);
    CropToFit->setChecked(s.SS_CropToFit);
    UseSmooth->setChecked(s.SS_Smooth);
    UseEffects->setChecked(s.SS_UseEffects);
    UseText->setChecked(s.SS_UseText);
    UseSN->setChecked(s.SS_UseSN);
    ChkMP3->setChecked(s.SS_UseMP3);
    // Without sound the box is switched off as well as hidden, which also hides the song list;
    // done() will then store SS_UseMP3 as false.
    if (!hasSound) {
        ChkMP3->setChecked(false);
        ChkMP3->setEnabled(false);
        ChkMP3->setVisible(false);
    }
    UseRepeat->setChecked(s.SS_UseRepeat);
    // Filling clears the combo box and selects its first entry, so the stored index can only be
    // applied afterwards. An index that no longer fits leaves the first entry selected: three
    // songs give five entries, so 4 is restored and 6 is not.
    FillMusicList();
    if (s.SS_Mp3FileNO >= 0 && s.SS_Mp3FileNO <= MP3List->count() - 1)
        MP3List->setCurrentIndex(s.SS_Mp3FileNO);
    // toggled fires only when a box really changes. If the stored values equal the boxes' initial
    // states no signal comes, so the visibility is settled explicitly once.
    UpdateVisibility();
    ApplyDarkThemeToForm(this, false, false);
}

void TSlideShowSettings::SetEditMusic(std::function<TMusicEditResult(QWidget* owner)> editor)
{
    // The "..." button depends on EditMusic being set, and the constructor ran without it.
    // Assigning the public member directly would not bring the button up.
    EditMusic = std::move(editor);
    UpdateVisibility();
}

void TSlideShowSettings::BntMP3Click()
{
    if (!EditMusic)
        return;
    GuardHandler(lcViewer(), "slide show settings: music", [&] {
        // Position and size are noted before the editor runs, since refilling the combo box loses
        // both.
        const int count = MP3List->count();
        const int index = MP3List->currentIndex();
        // Songs are compared as "path|name" strings in list order, so a mere reordering or
        // renaming also counts as a change.
        QStringList before;
        for (const TSlideShowMP3& song : songs_)
            before << song.FilePath + QLatin1Char('|') + song.DisplayName;
        const TMusicEditResult result = EditMusic(this);
        QStringList after;
        for (const TSlideShowMP3& song : result.Songs)
            after << song.FilePath + QLatin1Char('|') + song.DisplayName;
        const bool changed = before != after;
        // A changed list is taken over before Ok is looked at, so it also arrives when the editor
        // was not closed with OK. The selection is kept by position, not by song: going from three
        // songs to two shrinks five entries to four, so index 3 stays and index 4 falls back to 0.
        if (changed) {
            songs_ = result.Songs;
            FillMusicList();
            if (count > 0 && index >= 0 && index < MP3List->count())
                MP3List->setCurrentIndex(index);
            else if (MP3List->count() > 0)
                MP3List->setCurrentIndex(0);
        }
        // Leaves only the lambda. Without OK the choice made in the editor is ignored and the
        // position kept above stands.
        if (!result.Ok)
            return;
        // A combo box that was empty starts at its first entry, whatever the editor had selected.
        // Otherwise the selected song is mapped to its entry: with two or more songs the two "All
        // Songs" entries come first, so song 1 is entry 3; with a single song it is entry 0. A
        // selection beyond the end changes nothing.
        if (count == 0 && MP3List->count() > 0) {
            MP3List->setCurrentIndex(0);
        } else if (result.SelectedSong >= 0) {
            // The song chosen in the editor becomes the show's song.
            if (MP3List->count() < 2)
                MP3List->setCurrentIndex(MP3List->count() > 0 ? 0 : -1);
            else if (result.SelectedSong + 2 < MP3List->count())
                MP3List->setCurrentIndex(result.SelectedSong + 2);
        } else if (changed && MP3List->count() > 0) {
            // OK with a changed list but no selected song goes back to the first entry, overriding
            // the position kept above.
            MP3List->setCurrentIndex(0);
        }
    });
}

void TSlideShowSettings::showEvent(QShowEvent* event)
{
    // Cleared on showing, so a Play from an earlier run of the same dialog object cannot count for
    // this one.
    PlayPressed = false;
    SetFormClientSize(this, ScaleByDpi(460), ScaleByDpi(339));
    CenterFormOnMainMonitor(this);
    QDialog::showEvent(event);
}

bool TSlideShowSettings::HasSoundOutput() { return SlideShowAudioOutputAvailable(); }

void TSlideShowSettings::SetColor(uint32_t color)
{
    // Only the 24 colour bits are kept, in ToTColor() order: 0xFF0000 is blue here. The style
    // sheet needs the usual #rrggbb, hence the way back through QColor.
    color_ = color & 0xFFFFFF;
    ColorSelector->setStyleSheet(QStringLiteral("background-color: %1; border: 1px inset gray;")
                                     .arg(IEQColorOf(color_).name()));
}

void TSlideShowSettings::UpdateVisibility()
{
    // Controls are hidden, not reset: a hidden "Crop to Fit" or delay keeps its value, and done()
    // stores it all the same.
    BrightEdit->setVisible(AutoPlay->isChecked());
    LBLSeconds->setVisible(AutoPlay->isChecked());
    CropToFit->setVisible(UseStretch->isChecked());
    BntEffects->setVisible(UseEffects->isChecked());
    MP3List->setVisible(ChkMP3->isChecked());
    BntMP3->setVisible(ChkMP3->isChecked() && bool(EditMusic));
}

void TSlideShowSettings::FillMusicList()
{
    MP3List->clear();
    // The two collective entries exist only for two or more songs, so the meaning of an index
    // depends on the list: index 0 is the song itself when there is one, and "( All Songs)" when
    // there are several.
    if (songs_.size() > 1) {
        MP3List->addItem(QStringLiteral("( All Songs)"));
        MP3List->addItem(QStringLiteral("( All Songs Randomly)"));
    }
    for (const TSlideShowMP3& song : songs_)
        MP3List->addItem(song.DisplayName);
    // An empty list leaves the index at -1. done() stores that, and the constructor's lower bound
    // skips it next time.
    if (MP3List->count() > 0)
        MP3List->setCurrentIndex(0);
}

void TSlideShowSettings::BntResetClick()
{
    // Reset changes the widgets only; the settings follow when the window closes. The chosen song,
    // the effect list and the effect duration are not touched.
    SetColor(0);
    AutoPlay->setChecked(true);
    UseStretch->setChecked(true);
    CropToFit->setChecked(false);
    UseText->setChecked(true);
    UseSN->setChecked(false);
    BrightEdit->SetValue(3);
    RandomPlay->setChecked(false);
    UseEffects->setChecked(true);
    UseSmooth->setChecked(true);
    UseRepeat->setChecked(false);
    ChkMP3->setChecked(false);
}

void TSlideShowSettings::done(int result)
{
    // Every close writes the choices back, whether or not the show starts.
    TProgramSettings& s = *settings_;
    s.SS_SlideSize = 0;
    s.SS_BColor = color_;
    s.SS_AutoPlay = AutoPlay->isChecked();
    // Stored in seconds and even with "Auto Play" off; the starter turns it into milliseconds, or
    // into 0 when the box is unchecked.
    s.SS_DelayTime = BrightEdit->Value();
    s.SS_RandomPlay = RandomPlay->isChecked();
    s.SS_UseEffects = UseEffects->isChecked();
    s.SS_Stretch = UseStretch->isChecked();
    s.SS_CropToFit = CropToFit->isChecked();
    s.SS_Smooth = UseSmooth->isChecked();
    s.SS_UseText = UseText->isChecked();
    s.SS_UseSN = UseSN->isChecked();
    s.SS_UseRepeat = UseRepeat->isChecked();
    s.SS_UseMP3 = ChkMP3->isChecked();
    s.SS_Mp3FileNO = MP3List->currentIndex();
    // The base call comes last: it ends the modal loop, and by then the settings must be complete
    // for the caller.
    QDialog::done(result);
}

void TSlideShowSettings::keyPressEvent(QKeyEvent* event)
{
    // Covers the main Return key and the keypad's Enter. Returning here keeps QDialog from
    // handling the same key again as a click on the default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        PlayPressed = true;
        accept();
        return;
    }
    QDialog::keyPressEvent(event);  // Esc closes
}

// ---- Effect chooser ----

TForEffectList::TForEffectList(TProgramSettings* settings, QWidget* parent) : QDialog(parent), settings_(settings)
{
    setWindowTitle(QStringLiteral("Transitional Effects Selection"));
    EList = new QListWidget(this);
    // Effects are numbered from 1 and rows from 0, so effect e sits in row e - 1. Loading, saving
    // and the preview all count on this order, which rules out sorting the list.
    for (int e = 1; e <= SlideEffectCount; ++e) {
        auto* item = new QListWidgetItem(QStringLiteral("%1:%2").arg(e).arg(SlideEffectName(e)), EList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    PicShow = new TVaruzIrView(this);
    PicShow->setMinimumSize(160, 120);
    PicShow->SetAutoStretch(true);
    PicShow->SetAutoShrink(true);
    PicShow->setFrameShape(QFrame::NoFrame);
    PicShow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PicShow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TransitionalTime = new QComboBox(this);
    TransitionalTime->addItems({QStringLiteral("1:Shortest"), QStringLiteral("2:Shorter"), QStringLiteral("3:Medium"),
                                QStringLiteral("4:Longer"), QStringLiteral("5:Longest")});
    TransitionalTime->setCurrentIndex(2);
    TextTips = new QLabel(this);
    TextTips->setWordWrap(true);
    TextTips->setText(QStringList{QStringLiteral("Tips:"),
                                  QStringLiteral("1:Click on an effect to preview it in the window below"),
                                  QStringLiteral("2:Check the effects you want to use in the slideshows"),
                                  QStringLiteral("3:Uncheck if unwanted "),
                                  QStringLiteral("4:Click OK button to save the settings")}
                          .join(QLatin1Char('\n')));
    BntAll = new QPushButton(QStringLiteral("All"), this);
    BntNone = new QPushButton(QStringLiteral("None"), this);
    BntDefault = new QPushButton(QStringLiteral("Default"), this);
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Transitional Effects List:"), this));
    left->addWidget(EList);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(BntAll);
    listButtons->addWidget(BntNone);
    listButtons->addWidget(BntDefault);
    left->addLayout(listButtons);
    auto* right = new QVBoxLayout;
    right->addWidget(TextTips);
    right->addWidget(new QLabel(QStringLiteral("Effect Duration:"), this));
    right->addWidget(TransitionalTime);
    right->addWidget(new QLabel(QStringLiteral("Preview:"), this));
    right->addWidget(PicShow, 1);
    auto* ok = new QHBoxLayout;
    ok->addStretch();
    ok->addWidget(BntOK);
    ok->addWidget(BntCancel);
    right->addLayout(ok);
    auto* outer = new QHBoxLayout(this);
    outer->addLayout(left, 1);
    outer->addLayout(right, 1);

    samples_[0] = MakeSample(0);
    samples_[1] = MakeSample(1);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] {
        // A tick during a running transition is dropped; the timer keeps running, so a later tick
        // tries again. busy_ does the same for a tick that arrives while a step is still being
        // worked on.
        if (PicShow->IsTransitionRunning() || busy_)
            return;
        busy_ = true;
        // Stopping and restarting makes the 1500 ms count from the end of the step, however long
        // it took.
        timer_->stop();
        SampleNo = SampleNo == 1 ? 2 : 1;
        if (TransitionalTime->currentIndex() < 0)
            TransitionalTime->setCurrentIndex(2);
        PreviewStep();
        timer_->start(1500);
        busy_ = false;
    });
    connect(BntAll, &QPushButton::clicked, this, [this] { CheckAll(true); });
    connect(BntNone, &QPushButton::clicked, this, [this] { CheckAll(false); });
    connect(BntDefault, &QPushButton::clicked, this, [this] { BntDefaultClick(); });
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(BntCancel, &QPushButton::clicked, this, [this] { reject(); });

    if (DarkSkinOn) {
        ApplyDarkThemeToForm(this, false, false);
        // The list's own colours are set after the theme has been applied to the whole form, so
        // that they are the ones that last.
        QPalette pal = EList->palette();
        pal.setColor(QPalette::Base, QColor(0x40, 0x40, 0x40));
        pal.setColor(QPalette::Text, QColor(0xEC, 0xE9, 0xD8));  // $D8E9EC in blue-green-red order
        EList->setPalette(pal);
    }

    LoadCheckedEffects();
    // The setting runs from -2 to 2 and the items from 0 to 4: -2 selects "1:Shortest" and 0
    // "3:Medium". A value out of range, such as 7, also gives Medium.
    const int t = settings_->SS_TransitionalTime;
    TransitionalTime->setCurrentIndex(t >= -2 && t <= 2 ? t + 2 : 2);
}

void TForEffectList::LoadCheckedEffects()
{
    // Repainting is held back while the rows change one by one. All checks are cleared first, so a
    // repeated call replaces the selection instead of adding to it.
    EList->setUpdatesEnabled(false);
    for (int i = 0; i < EList->count(); ++i)
        EList->item(i)->setCheckState(Qt::Unchecked);
    // The list holds one effect number per line, with any mix of line ends. Line "12" checks row
    // 11; text that is not a number, 0 and numbers above SlideEffectCount are skipped, and a
    // duplicate just checks its row again.
    for (const QString& line :
         settings_->SS_EffectList.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = line.trimmed().toInt(&ok);
        if (ok && n >= 1 && n <= SlideEffectCount)
            EList->item(n - 1)->setCheckState(Qt::Checked);
    }
    EList->setUpdatesEnabled(true);
}

void TForEffectList::CheckAll(bool checked)
{
    EList->setUpdatesEnabled(false);
    for (int i = 0; i < EList->count(); ++i)
        EList->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    EList->setUpdatesEnabled(true);
}

void TForEffectList::BntDefaultClick()
{
    // The default is effect 1 alone, and it reaches the settings only through OK.
    CheckAll(false);
    EList->item(0)->setCheckState(Qt::Checked);
}

void TForEffectList::BntOKClick()
{
    // Builds the form LoadCheckedEffects() reads: rows 0 and 4 checked give "1\r\n5\r\n". Settings
    // are written only here, so Cancel leaves them as they were.
    QString list;
    for (int i = 0; i < EList->count(); ++i)
        if (EList->item(i)->checkState() == Qt::Checked)
            list += QString::number(i + 1) + QStringLiteral("\r\n");
    settings_->SS_EffectList = list;
    // With no item selected the stored duration is kept; otherwise items 0 to 4 go back to -2 to
    // 2.
    if (TransitionalTime->currentIndex() >= 0)
        settings_->SS_TransitionalTime = TransitionalTime->currentIndex() - 2;
    accept();
}

int32_t TForEffectList::PreviewDuration(int32_t effect, int32_t durationItem)
{
    // Items 0 to 4 become -2 to 2 around a middle value of 1200. A cross dissolve gets 200, 700,
    // 1200, 1700 or 2200, every other effect 400, 800, 1200, 1600 or 2000.
    const int t = durationItem - 2;
    return EffectToTransition(effect) == iettCrossDissolve ? t * 500 + 1200 : t * 400 + 1200;
}

void TForEffectList::PreviewStep()
{
    GuardHandler(lcViewer(), "slide effects: preview", [&] {
        // No current row gives effect 0: the picture is then swapped without a transition. It is
        // the highlighted row that counts here, not the check marks.
        const int row = EList->currentRow();
        const int effect = row >= 0 && row < SlideEffectCount ? row + 1 : 0;
        // The order matters: the transition is prepared while the view still holds the previous
        // picture, then the bitmap is overwritten and updated, and only then does the transition
        // run.
        PicShow->PrepareTransition();
        const QImage& sample = samples_[SampleNo == 2 ? 1 : 0];
        TIEBitmap* bmp = PicShow->GetIEBitmap();
        // If the bitmap is missing or cannot be allocated, no pixels are copied, but the update
        // and the transition still follow.
        if (bmp && bmp->Allocate(sample.width(), sample.height(), ie24BGR)) {
            for (int y = 0; y < sample.height(); ++y) {
                auto* dst = static_cast<uint8_t*>(bmp->Scanline(y));
                const auto* src = reinterpret_cast<const QRgb*>(sample.constScanLine(y));
                for (int x = 0; x < sample.width(); ++x) {
                    dst[x * 3] = uint8_t(qBlue(src[x]));
                    dst[x * 3 + 1] = uint8_t(qGreen(src[x]));
                    dst[x * 3 + 2] = uint8_t(qRed(src[x]));
                }
            }
        }
        PicShow->Update();
        // The timer corrects a missing duration item, but the first preview from showEvent() comes
        // before any tick. Raising -1 to 0 keeps the time positive: -1 would give -300 for a cross
        // dissolve and 0 for the others.
        if (effect > 0)
            PicShow->RunTransition(EffectToTransition(effect),
                                   PreviewDuration(effect, std::max(0, TransitionalTime->currentIndex())));
    });
}

void TForEffectList::showEvent(QShowEvent* event)
{
    SetFormClientSize(this, ScaleByDpi(542), ScaleByDpi(412));
    CenterFormOnMainMonitor(this);
    QDialog::showEvent(event);
    // The samples are scaled before the first preview uses them. Without a program window 96 dpi
    // is assumed, which leaves them unscaled.
    ScaleSamplesForDpi(ProgramWindow() ? ProgramWindow()->ProgramScreenDPI() : 96);
    SampleNo = 1;
    PreviewStep();
    // The first picture stands for 2000 ms; after that the timer handler restarts with its own
    // 1500 ms.
    timer_->start(2000);
}

void TForEffectList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter saves exactly as the OK button does, whereas Esc goes on to QDialog and discards
        // the choices.
        BntOKClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForEffectList::ScaleSamplesForDpi(int32_t dpi)
{
    if (dpi <= 0)
        return;
    for (QImage& sample : samples_) {
        // Each sample has its own guard, so a failure with one does not keep the other from being
        // scaled.
        try {
            if (sample.isNull())
                continue;
            // 96 dpi is the unscaled size: at 120 dpi a 160 x 120 sample becomes 200 x 150. An
            // empty or unchanged target size is skipped below.
            const int w = int(std::nearbyint(sample.width() * dpi / 96.0));
            const int h = int(std::nearbyint(sample.height() * dpi / 96.0));
            if (w < 1 || h < 1 || (w == sample.width() && h == sample.height()))
                continue;
            TIEBitmap bmp;
            // The work is done on a separate bitmap, so a failed conversion or resampling leaves
            // the sample untouched.
            if (!ToBitmap24(sample, bmp) || !ResampleInPlace(bmp, w, h, rfLanczos1))
                continue;
            // The size is checked again after resampling and small deviations pass: for a width of
            // 200, anything from 196 to 204 is accepted.
            if (std::abs(bmp.Width() - w) < 5 && std::abs(bmp.Height() - h) < 5)
                sample = FromBitmap24(bmp);
        } catch (const std::exception& e) {
            // The sample keeps its own size.
            LogCaughtError(lcViewer(), "slide effects: sample for the screen", e);
        }
    }
}
