// The question asked once per import when incoming files have the names of existing ones:
// number them, replace the existing files, or skip the incoming ones; and the same window in
// information mode, showing a file's source beside its destination.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <cstdint>

class QRadioButton;

class TDuplicateNameWin : public QDialog {
    Q_OBJECT
public:
    // information: only the two files and an "OK" button.
    TDuplicateNameWin(QWidget* owner, bool information);

    QString IncomingPath;   // a file on disk, or empty for a device's file
    QByteArray IncomingPreview;  // a device file's picture (or its preview), encoded
    QString ExistingPath;
    QString IncomingName;
    double IncomingDate = 0;
    int64_t IncomingSize = 0;

    // 0 cancel, 1 rename, 2 replace, 3 skip.
    int32_t Choice = 0;
    int exec() override;

private:
    bool information_;
    QRadioButton* rd1_ = nullptr;
    QRadioButton* rd2_ = nullptr;
    QRadioButton* rd3_ = nullptr;
};
