// The draw board's remembered tool looks (colours, line weights, transparency, shadows, fonts and
// the recently used fonts) and their file "TBSettings.db", a component stream like the program's
// settings file. The file is the state between two uses: it is loaded when the draw board first
// needs it and written back, then dropped, when the frame shuts down.
#pragma once

#include "imaging/IEColorTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <variant>

class TTextBoardSettings {
public:
    TTextBoardSettings() = default;  // every property at its default

    bool TextChkBackground = true;
    TColor TextBorderColor = 255;
    TColor TextBackgroundColor = 13172735;
    int32_t TextWeight = 2;
    bool TextRoundCorner = true;
    int32_t TextTrans = 100;
    bool TextShadow = true;
    QString TextShadowValue = QStringLiteral("2,2,3,80");
    int32_t TextSpace = 0;
    QString TextFontName = QStringLiteral("Arial");
    int32_t TextSize = 12;
    bool TextBold = true;
    bool TextItalic = false;
    bool TextUnderline = false;
    int32_t TextAlign = 0;
    TColor TextColor = 0;
    TColor FreeHandColor = 255;
    int32_t FreeHandWeight = 3;
    int32_t FreeHandTrans = 100;
    bool FreeHandShadow = true;
    QString FreehandShadowValue = QStringLiteral("2,2,3,100");
    TColor SLineColor = 255;
    int32_t SLineWeight = 3;
    bool SLineArrow = true;
    int32_t SLineTrans = 100;
    bool SLineShadow = true;
    QString SlineShadowValue = QStringLiteral("2,2,3,100");
    TColor RectColor = 255;
    int32_t RectWeight = 3;
    bool RectRoundCorner = false;
    int32_t RectTrans = 100;
    bool RectShadow = true;
    QString RectShadowValue = QStringLiteral("2,2,3,100");
    TColor Rect2FColor = 255;
    TColor Rect2BColor = 16777215;
    int32_t Rect2Weight = 3;
    bool Rect2RoundCorner = false;
    int32_t Rect2Trans = 100;
    bool Rect2Shadow = true;
    QString Rect2ShadowValue = QStringLiteral("2,2,3,80");
    TColor EllipseColor = 255;
    int32_t EllipseWeight = 3;
    int32_t EllipseTrans = 100;
    bool EllipseShadow = true;
    QString EllipseShadowValue = QStringLiteral("2,2,3,100");
    TColor Ellipse2FColor = 255;
    TColor Ellipse2BColor = 16777215;
    int32_t Ellipse2Weight = 3;
    int32_t Ellipse2Trans = 100;
    bool Ellipse2Shadow = true;
    QString Ellipse2ShadowValue = QStringLiteral("2,2,3,80");
    TColor MarkerColor = 65535;
    int32_t MarkerTrans = 100;
    bool MarkerShadow = true;
    QString MarkerShadowValue = QStringLiteral("1,1,2,80");
    bool MarkerBlur = false;
    TColor FreeHand2Color = 65535;
    int32_t FreeHand2Weight = 18;
    int32_t FreeHand2Trans = 100;
    bool FreeHand2Shadow = true;
    QString Freehand2ShadowValue = QStringLiteral("1,1,2,80");
    bool Freehand2Blur = false;
    bool WatermarkBackground = true;
    int32_t WatermarkTrans = 100;
    bool WatermarkShadow = false;
    QString WatermarkShadowValue = QStringLiteral("2,2,3,80");
    QString WatermarkLastFN;  // file name of the last watermark picture
    TColor CalloutFColor = 0;
    TColor CalloutBColor = 16777215;
    int32_t CalloutWeight = 1;
    int32_t CalloutTrans = 100;
    int32_t CalloutIndex = 0;
    bool CalloutShadow = true;
    QString CalloutShadowValue = QStringLiteral("2,2,3,80");
    bool AntiAlias = true;
    QString FontHistory;  // recently used fonts, one per line

    // The component's own two properties, stored only when set.
    QString Name;
    int32_t Tag = 0;

    // One stored property: its name and where it lives. Colours are stored as integers.
    struct Property {
        const char* Name;
        std::variant<bool TTextBoardSettings::*, int32_t TTextBoardSettings::*, TColor TTextBoardSettings::*,
                     QString TTextBoardSettings::*>
            Member;
    };
    // The properties in the order they are written.
    static const Property* Properties(int* count);

    // The component stream of these values.
    QByteArray Write() const;
    // Null when the stream is not one of these components; absent properties keep the defaults.
    static std::unique_ptr<TTextBoardSettings> Read(const QByteArray& stream);
};

extern const QString kTextBoardSettingsFileName;  // "TBSettings.db"

// The settings from the first existing file of the local, user and program folders (folder text
// followed directly by the file name); defaults when none exists or the one found is unreadable.
std::unique_ptr<TTextBoardSettings> LoadTextBoardSettingsFrom(const QString& localFolder, const QString& userFolder,
                                                              const QString& programFolder);
// Writes the local folder's file (when set and not the user folder in any letter case) and the
// user folder's. A failed write does not stop the other one.
void SaveTextBoardSettingsTo(const TTextBoardSettings& settings, const QString& localFolder,
                             const QString& userFolder);
