// What the picture dialog tests share: pictures made in code, and the answering of the
// program's message boxes as they come up.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>

#include "imaging/TIEBitmap.h"
#include "support/qt_app.h"

namespace dialogtest {

// A picture that compresses differently at every quality: smooth bands with a fine pattern.
inline void FillTexture(TIEBitmap& bitmap, int32_t width, int32_t height)
{
    bitmap.Allocate(width, height, ie24BGR);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(bitmap.Scanline(y));
        for (int32_t x = 0; x < width; ++x) {
            row[3 * x] = uint8_t((x * 7 + y * 3) & 0xFF);
            row[3 * x + 1] = uint8_t(((x ^ y) * 5) & 0xFF);
            row[3 * x + 2] = uint8_t((x * y / 3 + (x % 7) * 20) & 0xFF);
        }
    }
}

inline bool SaveSolid(const QString& path, int w, int h, const QColor& colour, const char* format)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path, format);
}

// Closes each message box of the program that comes up with the next of the named buttons and
// keeps its text. It looks again at every turn of the event loop, so it answers boxes opened
// from inside other modal windows too.
class TBoxAnswers : public QObject {
public:
    explicit TBoxAnswers(QStringList buttons) : buttons_(std::move(buttons))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start();
    }
    QStringList Texts;

private:
    void Look()
    {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box->objectName() != QLatin1String("TMyMessageForm") || seen_.contains(box))
            return;
        seen_.insert(box);
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("Message")))
            Texts << label->text();
        const QString name = next_ < buttons_.size() ? buttons_[next_++] : QStringLiteral("OK");
        if (auto* b = box->findChild<QPushButton*>(name))
            b->click();
    }
    QStringList buttons_;
    int next_ = 0;
    QSet<QWidget*> seen_;
    QTimer timer_;
};

}  // namespace dialogtest
