// The two dialogs that prepare a slide show: the options window ("Slide Show Options"), which
// edits the slide-show settings and ends with Play or Close, and the effect chooser
// ("Transitional Effects Selection"), a check list of the transition effects with a live
// preview and the effect duration.
#pragma once

#include <QDialog>
#include <QImage>
#include <QList>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
class TMySpinEdit;
class TProgramSettings;
class TVaruzIrView;
struct TSlideShowMP3;

// What the music editor (the music page of the program's options window) hands back: whether
// it was closed with OK, the song selected in its list (-1 for none) and the songs now.
struct TMusicEditResult {
    bool Ok = false;
    int32_t SelectedSong = -1;
    QList<TSlideShowMP3> Songs;
};

class TSlideShowSettings : public QDialog {
    Q_OBJECT
public:
    // settings stays the caller's; songs is the music list; hasSound tells whether an audio
    // output exists (without one the music box is hidden and off).
    TSlideShowSettings(TProgramSettings* settings, const QList<TSlideShowMP3>& songs, bool hasSound,
                       QWidget* parent = nullptr);

    // True only after Play (or Enter).
    bool PlayPressed = false;
    uint32_t Color() const { return color_; }

    QPushButton* ColorSelector = nullptr;
    QCheckBox* AutoPlay = nullptr;
    TMySpinEdit* BrightEdit = nullptr;
    QLabel* LBLSeconds = nullptr;
    QCheckBox* RandomPlay = nullptr;
    QCheckBox* UseRepeat = nullptr;
    QCheckBox* UseStretch = nullptr;
    QCheckBox* CropToFit = nullptr;
    QCheckBox* UseSmooth = nullptr;
    QCheckBox* UseEffects = nullptr;
    QPushButton* BntEffects = nullptr;
    QCheckBox* UseText = nullptr;
    QCheckBox* UseSN = nullptr;
    QCheckBox* ChkMP3 = nullptr;
    QComboBox* MP3List = nullptr;
    QPushButton* BntMP3 = nullptr;
    QPushButton* BntReset = nullptr;
    QPushButton* BntPlay = nullptr;
    QPushButton* BntCancel = nullptr;

    void FillMusicList();
    void BntResetClick();
    // Opens the music editor (owned by this window while it is up); the "..." button shows
    // only while one is set.
    std::function<TMusicEditResult(QWidget* owner)> EditMusic;
    void SetEditMusic(std::function<TMusicEditResult(QWidget* owner)> editor);
    void BntMP3Click();
    // Whether a sound output device exists.
    static bool HasSoundOutput();

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void UpdateVisibility();
    void SetColor(uint32_t color);

    TProgramSettings* settings_;
    QList<TSlideShowMP3> songs_;
    uint32_t color_ = 0;
};

class TForEffectList : public QDialog {
    Q_OBJECT
public:
    explicit TForEffectList(TProgramSettings* settings, QWidget* parent = nullptr);

    QListWidget* EList = nullptr;
    TVaruzIrView* PicShow = nullptr;
    QComboBox* TransitionalTime = nullptr;
    QLabel* TextTips = nullptr;
    QPushButton* BntAll = nullptr;
    QPushButton* BntNone = nullptr;
    QPushButton* BntDefault = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    int32_t SampleNo = 1;

    void LoadCheckedEffects();
    void BntOKClick();
    void CheckAll(bool checked);
    void BntDefaultClick();
    // Duration of a preview transition for a duration item 0 .. 4.
    static int32_t PreviewDuration(int32_t effect, int32_t durationItem);
    // One preview round; the timer calls it every 1500 ms.
    void PreviewStep();
    // The two sample pictures at their size for a screen of dpi (kept when the scaling would
    // miss that size by 5 pixels or more).
    void ScaleSamplesForDpi(int32_t dpi);
    const QImage& Sample(int32_t which) const { return samples_[which == 2 ? 1 : 0]; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TProgramSettings* settings_;
    QTimer* timer_ = nullptr;
    QImage samples_[2];
    bool busy_ = false;
};
