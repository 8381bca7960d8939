// The image-properties window: hosts the viewer frame's information panel (file information,
// the EXIF table, the comment) as a window of its own while it is open.
#pragma once

#include <QDialog>

class QFrame;
class QPushButton;
class QWidget;
class TViewerInfoPanel;
class TViewerQuestions;

class TMyImageProperties : public QDialog {
    Q_OBJECT
public:
    // questions runs the window (a test answers it in its place).
    TMyImageProperties(TViewerInfoPanel& info, TViewerQuestions& questions, QWidget* parent = nullptr);

    QWidget* Panel1 = nullptr;  // receives the frame's info panel
    QWidget* Panel2 = nullptr;
    QPushButton* BntClose = nullptr;

    // Shows the frame's info panel in the window, modally, and gives it back afterwards with
    // its old place and size, also when the window ends by Escape.
    int RunWithInfoPanel();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TViewerInfoPanel& info_;
    TViewerQuestions& questions_;
};
