// Answers the program's message boxes in a test that opens them from inside its own modal windows.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace plindertest {

// Closes each message box of the program that comes up with the next of the named buttons and
// keeps its text. It looks again at every turn of the event loop, so it answers boxes opened
// from inside other modal windows too.
class TBoxAnswers : public QObject {
public:
    explicit TBoxAnswers(QStringList buttons = {}) : buttons_(std::move(buttons))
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

}  // namespace plindertest
