// TShadowSettings, the modal "Drop Shadow" window: edits one shadow record of a property page
// (horizontal and vertical depth, blur, darkness), the darkness by a slider and an edit that
// follow each other.
#pragma once

#include <QDialog>

#include "shell/TextHelpers.h"  // TShadowParams

class QSpinBox;
class TTobrelTrackBar;

class TShadowSettings : public QDialog {
    Q_OBJECT

public:
    explicit TShadowSettings(QWidget* owner = nullptr);

    // Shadow1 blur, Shadow2 horizontal depth, Shadow3 vertical depth, Shadow4 darkness.
    void SetParams(const TShadowParams& params);
    TShadowParams GetParams() const;
    bool Accepted = false;

    QSpinBox* HDValue = nullptr;
    QSpinBox* VDValue = nullptr;
    QSpinBox* BValue = nullptr;
    TTobrelTrackBar* IntensitySlider = nullptr;
    QSpinBox* IntensityEdit = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool SyncOn = false;
};
