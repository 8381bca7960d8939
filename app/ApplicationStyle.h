// The program's style: the one Qt chooses for the platform, with the toolbars' overflow arrows
// read by the PNG reader Qt has built in. Qt's own lookup of those arrows opens every image
// plug-in of the system to ask each whether it reads PNG, which a start need not pay for.
#pragma once

#include <QIcon>
#include <QProxyStyle>

class TApplicationStyle : public QProxyStyle {
public:
    // base: the style to forward to, owned from here on.
    explicit TApplicationStyle(QStyle* base);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    mutable QIcon horizontal_[2];  // left to right, right to left
    mutable QIcon vertical_;
};

// Wraps the style the application would use (the platform's, or the one the user asked for).
void InstallApplicationStyle();
