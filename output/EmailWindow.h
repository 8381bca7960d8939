// The e-mail window: the viewer's picture (its selected area when there is one) converted to
// the chosen format and quality, shown as the recipient will see it with its encoded size and a
// proposed file name, and handed to the user's mail program as an attachment.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TMemoryStream;
class TOutputHost;
class TVaruzIrView;

class TEmailWindow : public QDialog {
    Q_OBJECT
public:
    explicit TEmailWindow(TOutputHost& host, QWidget* owner = nullptr);
    ~TEmailWindow() override;

    TVaruzIrView* VaruzIrView1 = nullptr;
    QComboBox* FormatList = nullptr;   // BMP, GIF, JPG, PNG, TIF, PDF
    QLabel* Label3 = nullptr;          // "Quality:"
    QComboBox* QualityList = nullptr;  // 30 ... 100
    QLineEdit* Filename = nullptr;
    QLabel* Filesize = nullptr;
    QPushButton* BntSend = nullptr;
    QPushButton* BntCancel = nullptr;

    void FormShow();
    void EncodeAttachment();
    void FormatListChange();
    void BntSendClick();

    // The encoded attachment as it would be sent.
    TMemoryStream& Attachment() { return *attachment_; }
    // The file handed to the mail program by the last send; empty before one.
    QString SentFile() const { return sentFile_; }
    // "12KB": the size in kilobytes, rounded up, digits grouped.
    static QString SizeText(int64_t bytes);

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void ShowMessage(const QString& text, int32_t type);

    TOutputHost& host_;
    std::unique_ptr<TMemoryStream> attachment_;
    bool ready_ = false;
    QString sentFile_;
};
