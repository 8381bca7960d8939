// What the output window tests share: a viewer stand-in that reads files with the image I/O
// component, pictures written with a known resolution, and the answering of message boxes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cmath>
#include <functional>

#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "output/OutputHost.h"
#include "support/message_box_answers.h"
#include "support/qt_app.h"
#include "views/ImageView.h"

namespace outputtest {

inline std::filesystem::path ToPath(const QString& p)
{
    return std::filesystem::path(QFile::encodeName(p).toStdString());
}

// The viewer as the output windows see it: files are read by the I/O component, the shown
// picture is a bitmap of the test's with a resolution.
class TFakeHost : public TOutputHost {
public:
    TProgramSettings Prefs;
    QString Current, Folder;
    TIEBitmap Shown;
    int32_t ShownDpi = 96;
    int CursorLoads = 0;

    TProgramSettings& Settings() override { return Prefs; }
    QString CurrentFile() const override { return Current; }
    QString CurrentFolder() const override { return Folder; }
    bool CopyViewerImage(TIEBitmap& bitmap, TIOParamsVals& params) override
    {
        if (Shown.IsEmpty())
            return false;
        bitmap.Assign(&Shown);
        params.SetDpiX(ShownDpi);
        params.SetDpiY(ShownDpi);
        return true;
    }
    // Lends Shown, as the viewer lends its picture; loans out and returns are counted.
    TPictureLoan LendViewerImage(std::function<void()>) override
    {
        TPictureLoan loan;
        if (Shown.IsEmpty())
            return loan;
        loan.Id = ++LoansMade;
        loan.Pixels = &Shown;
        loan.Area = QRect(0, 0, Shown.Width(), Shown.Height());
        loan.DpiX = loan.DpiY = ShownDpi;
        ++LoansOut;
        return loan;
    }
    void ReturnViewerImage(int32_t loan) override
    {
        if (loan != 0)
            --LoansOut;
    }
    int LoansMade = 0, LoansOut = 0;
    void LoadImageToView(const QString& path, TVaruzIrView* view, int32_t pageIndex) override
    {
        TIOParamsVals& p = view->GetIO()->Params();
        p.SetDefaultParams();
        if (pageIndex > 0)
            p.SetImageIndex(pageIndex - 1);
        view->GetIO()->LoadFromFile(ToPath(path));
        view->Update();
    }
    void LoadImageToViewSized(const QString& path, TVaruzIrView* view, int32_t, int32_t) override
    {
        LoadImageToView(path, view, 1);
    }
    void LoadCustomCursors() override { ++CursorLoads; }
};

// A picture of w x h pixels at dpi, painted by paint (the whole picture red when none).
inline bool WritePicture(const QString& path, int w, int h, int dpi, const std::function<void(QPainter&)>& paint = {})
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    if (paint) {
        QPainter p(&img);
        paint(p);
    }
    const int dpm = int(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    return img.save(path, "PNG");
}

using plindertest::TBoxAnswers;

}  // namespace outputtest
