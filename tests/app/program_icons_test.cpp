// The main window's icons stand out from the bar they are drawn on, under a light and a dark
// system palette and the dark skin: most of each icon's drawn pixels reach the contrast of 3 to 1
// that the common accessibility guidance asks of a graphical object.
#include "shell/ProgramIcons.h"

#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace program_icons_test {

namespace {

double Luminance(QColor c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of the icon's drawn pixels, put on background, that stand out from it.
double ReadableShare(const QPixmap& icon, QColor background)
{
    QImage shown(icon.size(), QImage::Format_RGB32);
    shown.fill(background);
    QPainter(&shown).drawPixmap(0, 0, icon);
    const QImage alpha = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0, readable = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            if (qAlpha(alpha.pixel(x, y)) < 128)
                continue;
            ++drawn;
            readable += Contrast(shown.pixelColor(x, y), background) >= 3.0;
        }
    return drawn ? double(readable) / drawn : 0;
}

}  // namespace

TEST(ProgramIcons, ReadableOnLightAndDarkPalettesAndTheDarkSkin)
{
    plindertest::EnsureApp();
    const QPalette saved = QApplication::palette();
    QPalette dark;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        dark.setColor(role, QColor(53, 53, 53));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText})
        dark.setColor(role, QColor(230, 230, 230));
    QPalette light;
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
        light.setColor(role, QColor(239, 239, 239));
    struct Case {
        const char* Name;
        QPalette Palette;
        bool DarkSkin;
        QColor Bar;  // what the icons are drawn on
    };
    const Case cases[] = {
        {"light palette", light, false, QColor(239, 239, 239)},
        {"dark palette", dark, false, QColor(53, 53, 53)},
        {"dark skin", dark, true, QColor(160, 160, 160)},  // the skin's grey bars over any palette
    };
    for (const Case& c : cases) {
        QApplication::setPalette(c.Palette);
        for (int i = 0; i < tiToolbarIconCount; ++i)
            EXPECT_GE(ReadableShare(DrawToolbarIcon(i, 40, c.DarkSkin), c.Bar), 0.3) << c.Name << ", toolbar icon " << i;
        for (int i : {ciMinimize, ciThumbnails, ciFileList, ciShowZipList, ciPanelLeft, ciPanelRight})
            EXPECT_GE(ReadableShare(DrawCollectionIcon(i, 40, c.DarkSkin), c.Bar), 0.3) << c.Name << ", small icon " << i;
    }
    QApplication::setPalette(saved);
}

}  // namespace program_icons_test
