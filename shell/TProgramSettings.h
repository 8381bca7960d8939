// The settings object: every persistent user setting of the program, in one object whose
// fields are the settings file's schema (see SettingsFile.h). Windows read and write the fields
// directly on the user-interface thread; nothing is notified.
//
// Field names are file keys and keep their historic spelling (Print_Bottem, MCLoation, ...).
// Fields are declared in the order in which the file stores them.
#pragma once

#include <QString>

#include "imaging/IEColorTypes.h"       // TColor
#include "platform/core/TFontStyles.h"  // TFontStyles

#include <cstdint>
#include <variant>

// What the constructor needs of the screen to compute the two defaults that depend on it.
struct TSettingsEnvironment {
    // These initialisers describe a 1024-pixel screen at 96 DPI, so TSettingsEnvironment{} gives a
    // caller defaults that don't depend on the real screen. The ints are positional in a brace
    // list: {1920, 96, 17} means width, DPI, scroll bar, and reordering the members would still
    // compile while silently swapping them.
    int ScreenWidth = 1024;    // width of the primary screen in pixels
    int ScreenDPI = 96;        // as the main window's ScreenDPI
    int ScrollBarWidth = 17;   // as the main window's ScrollBarWidth (already clamped to 0..100)

    // The values of the running program: the main window's when it exists, else the primary screen's.
    static TSettingsEnvironment Current();
};

// Plain public data without range checks, so the code that writes a field must keep it within what
// its readers accept. A field's type has to be one of the five that TSettingsProperty::Field can
// point to; with no floating-point or list type among them, a fraction has to be kept as a scaled
// whole number or as text, and a list as one text. Without an argument the constructor calls
// TSettingsEnvironment::Current() anew for each object.
class TProgramSettings {
public:
    // Sets every default; Maximized and ZipWidth come from env.
    explicit TProgramSettings(const TSettingsEnvironment& env = TSettingsEnvironment::Current());

    // The initialisers from here down are the values of a fresh object, so a changed one reaches
    // every place that starts from a new TProgramSettings.
    int32_t ThumbnailSize = 2;
    int32_t ThumbnailBorder = 2;
    bool ArrowKeysForScroll = true;
    int32_t ArrowKeysFunc = 0;
    bool PgupdnForScroll = false;
    int32_t MouseWheelFunction = 1;
    bool MouseZoomAtCenter = true;
    bool ResetImagePosition = true;
    bool LeftRightForNextPrev = false;
    bool BottomForNextPrev = true;
    bool LeftForNext = false;
    int32_t MouseClickFunction = -1;
    int32_t MouseClick2Function = -1;
    bool ShowWindowTaskBar = false;
    // The false here is only the value before the constructor's body runs; a different default
    // belongs in the computation from env, not on this line.
    bool Maximized = false;
    int32_t SkinNo = 1;
    TColor NormalBKColor = 0;
    TColor FullBKColor = 0;
    bool Borderless = false;
    bool DarkSkin = false;
    bool UpdateTimestamp = true;
    bool CropBoardUpdateTime = false;
    bool CorpBoardAddCr = true;
    bool RepeatMode = false;
    bool DisplayFilenameInFull = true;
    bool FilenameInFullBold = false;
    // Pure green is the same number whether red or blue is the low byte. That does not hold for
    // colours such as SelectedBorderColor or SS_TextBackgroundColor, so check the byte order of
    // TColor before copying a value from a #RRGGBB notation.
    TColor FilenameInFullColor = 0x00FF00;
    bool FilenameInFullTransparent = true;
    TColor FilenameInFullBKColor = 0;
    int32_t JPEGQuality = 90;
    bool UseOriginalJPEGQuality = true;
    int32_t JPEGSubsampling = 2;
    bool JPEGHuffman = true;
    int32_t BestFitWhenOpen = 1;
    int32_t LastZoomValue = 100;
    int32_t LaunchMode = 0;
    bool RememberLastFolder = true;
    QString StartUpFolder;
    // A field of its own beside StartUpFolder, with its own key. No setter keeps the two in step,
    // so code that changes one has to decide what becomes of the other.
    QString StartUpFolderW;
    int32_t BrowserType = 2;
    int32_t ShowFolders = 0;
    bool ShowHiddenFiles = true;
    bool AutoOrientation = true;
    int32_t DefaultUnit = 0;
    int32_t LeftPanelW = 265;
    int32_t ImageMainPanelH = 220;
    bool ShowFileName = true;
    bool SmoothView = false;
    bool SmoothView2 = true;
    int32_t MagnifierZoom = 20;
    int32_t MagnifierSize = 0;
    int32_t MagnifierPMLimit = 5;
    int32_t MagnifierShape = 0;
    TColor MagnifierBKColor = 0x808080;
    bool MagnifierSmooth = true;
    bool AlwaysBackToBrowser = false;
    QString ImageViewerPath;
    bool FirstTimeInFullScreen = true;
    bool FirstTimeForSmooth = true;
    int32_t SS_SlideSize = 0;
    TColor SS_BColor = 0;
    bool SS_AutoPlay = true;
    int32_t SS_DelayTime = 3;
    bool SS_RandomPlay = false;
    bool SS_Stretch = true;
    bool SS_CropToFit = false;
    bool SS_Smooth = true;
    bool SS_BestRending = false;
    bool SS_UseEffects = true;
    bool SS_UseRepeat = false;
    bool SS_UseMP3 = false;
    int32_t SS_Mp3FileNO = -1;
    int32_t SS_TransitionalTime = 0;
    bool SS_UseText = true;
    bool SS_UseSN = false;
    QString SS_Text = QStringLiteral("($H)");
    int32_t SS_TextAlign = 2;
    int32_t SS_TextPosition = 6;
    bool SS_TextShadow = true;
    TColor SS_TextColor = 0xFFFFFF;
    int32_t SS_TextX = 6;
    int32_t SS_TextY = 3;
    bool SS_TextBackground = false;
    TColor SS_TextBackgroundColor = 0x0000FF;
    bool SS_TextRound = true;
    QString SS_TextFont = QStringLiteral("Verdana");
    // Zero is the empty set of styles.
    TFontStyles SS_TextStyle = 0;
    int32_t SS_TextSize = 20;
    int32_t SS_TextTrans = 80;
    // The default is one line, "1", with its CR LF included; trimming the text would also remove
    // that line end.
    QString SS_EffectList = QStringLiteral("1\r\n");
    int32_t DropShadowRadius = 3;
    int32_t DropShadowDepth = 3;
    bool DropShadowPOS = false;
    TColor DropShadowBC = 0xFFFFFF;
    TColor DropShadowSC = 0;
    int32_t OldPictureSN = 0;
    QString ResizerSettings1;
    QString ResizerSettings2;
    QString ResizerSettings3;
    int32_t Print_Bottem = 300;
    int32_t Print_Top = 300;
    int32_t Print_Left = 300;
    int32_t Print_Right = 300;
    int32_t Print_Position = 5;
    int32_t Print_GammaCorrection = 1000;
    int32_t Print_CustomedWidth = 6000;
    int32_t Print_CustomedHeight = 4000;
    int32_t Print_Size = 1;
    int32_t Print_Unit = 0;
    int32_t Print_Orientation = 1;
    bool Print_AspectRatio = false;
    int32_t Print_DividedbyScreenSize = 0;
    bool Print_CurrentPageOnly = false;
    bool Print_AutoRotate = true;
    QString FavoritesStringText;
    QString ExProgramsStringText;
    QString ExPrograms2StringText;
    QString SlideShowMP3StringText;
    QString SlideShow2MP3StringText;
    QString CopyMoveHistoryStringText;
    QString CopyMove2HistoryStringText;
    bool EmailPreviewMaximum = false;
    bool EmailResize = true;
    int32_t EmailWidth = 640;
    int32_t EmailHeight = 480;
    int32_t EmailQuality = 85;
    bool EmailShadowe = true;
    bool EmailRename = true;
    QString EmailMask = QStringLiteral("Image###");
    int32_t EmailStartID = 1;
    bool EmailUseZip = false;
    bool EmailZipSelfExtract = false;
    int32_t CRWRawView = 0;
    int32_t NEFRawView = 0;
    int32_t CanonRawViewSize = 0;
    int32_t RawViewSize = 1;
    bool RawQuick = true;
    bool RawAutoWhite = false;
    // RawAutoWhite and RawCameraWhite are two independent flags, so all four combinations can be
    // stored; readers need a fixed order in which they test them.
    bool RawCameraWhite = true;
    int32_t RawGamma = 600;
    int32_t RawBrightness = 1000;
    int32_t RawRed = 1000;
    int32_t RawBlue = 1000;
    bool RawShowRawTips = true;
    bool ShowSelectionHint = true;
    QString EXEInitialPath;
    QString EXEInitialPath2;
    QString Mp3InitialPath;
    QString Mp3InitialPath2;
    int32_t WallpaperStyle = 2;
    bool ShowOverwriteConfirmation = true;
    bool RemindChanges = true;
    bool CompareImageMaximum = true;
    bool CompareSmooth = false;
    bool CompareExif = false;
    QString PaperSizeList;
    int32_t LastCropPaperSize = 0;
    bool LastCropFlipRatio = false;
    bool CropBoardMaximum = false;
    int32_t CropBoardDarkDegree = 40;
    bool UseCacheForNextImage = true;
    bool CropBoardAutoLoad = true;
    bool CropBoardThumbOfThird = false;
    // All six values start at 0, which makes the rectangle empty. Code that restores a window from
    // them has to check for a usable width and height first.
    int32_t lastX = 0;
    int32_t lastY = 0;
    int32_t lastWidth = 0;
    int32_t lastHeight = 0;
    int32_t lastScreenWidth = 0;
    int32_t lastScreenHeight = 0;
    int32_t ViewerZoomFilter = 0;
    // Starts at -1 while the other two viewer filters start at 0, so a reader must deal with a
    // negative value before using it as an index.
    int32_t Viewer2ZoomFilter = -1;
    int32_t Viewer3ZoomFilter = 0;
    bool SmoothBeforeShown = true;
    // The spelling "Fileter" is part of the key. Correcting it would leave a value stored under
    // the old name without a matching field, and the setting would go back to its default.
    bool NoZoomFileterWhen = true;
    bool NoZoomFileterAbove = false;
    bool NoZoom2FileterWhen = true;
    // Kept as the caption's text and not as two numbers; a width and a height can only be had from
    // it by parsing.
    QString LastUsedFastResizeCaption = QStringLiteral("640 x 480");
    int32_t LastUsedResizeFilter = 7;
    QString LastFolderRoot;
    QString DestionFolderPath;
    QString DestionFolderPath2;
    QString ProductVersion;
    bool ConfirmOnESCExit = true;
    bool ConfirmOnLosslessRotate = true;
    bool ShowExtensionInRename = false;
    bool AutoHideMouseCursorInFullScreen = true;
    bool NoHourglassCursorInFullScreen = false;
    QString NewImageSaveFormat = QStringLiteral(".png");
    bool ScreenCaptureHideCursor = true;
    int32_t ScreenCaptureDestionation = 0;
    // The browser and the folder tree start with the same background and text colours but hold
    // them separately, so a change to one pair does not carry over to FolderTreeBKColor and
    // FolderTreeTextColor.
    TColor BrowserBKColor = 0xEBEBEB;
    TColor BrowserTextColor = 0;
    TColor BorderColor = 0xA0A0A0;
    TColor SelectedBorderColor = 0xC56A31;
    TColor SizeLabelColor = 0x505050;
    TColor FolderTreeBKColor = 0xEBEBEB;
    TColor FolderTreeTextColor = 0;
    bool HotTrack = true;
    int32_t LastBrightness = 0;
    int32_t LastContrast = 0;
    // The neutral-looking 0 of LastBrightness and LastContrast does not apply here: a reset that
    // sets all three to 0 would not restore the defaults.
    int32_t LastGamma = 1000;
    bool BCGKeepSettings = true;
    int32_t LastHue = 0;
    int32_t LastSaturation = 0;
    int32_t LastLightness = 0;
    bool HSLKeepSettings = true;
    int32_t LastRed = 0;
    int32_t LastGreen = 0;
    int32_t LastBlue = 0;
    bool RGBKeepSettings = true;
    int32_t LastSharpFun = 0;
    int32_t LastSharpBlur = 0;
    int32_t LastUnSharpAmt = 10;
    bool SBKeepSettings = true;
    int32_t LastOilifyAmount = 4;
    bool OilKeepSettings = true;
    int32_t LastEdgeAmount = 4;
    bool EdgeKeepSettings = true;
    bool ResizeAspctRationPreserve = true;
    bool CanvasAspctRationPreserve = true;
    bool UseCMS = false;
    bool UseCMS2 = true;
    bool UseDisPlayICC = false;
    bool UseFSNavigator = false;
    int32_t SingleFileDeletion = 0;
    bool TopMost = false;
    int32_t EmailFormat = 2;
    // Not interchangeable with EmailQuality: the defaults are 7 here and 85 there, so copying one
    // into the other changes the meaning of the number.
    int32_t JPEGEmailQuality = 7;
    bool UseNewZoom = false;
    int32_t ZoomMin = 4;
    int32_t ZoomMax = 6;
    int32_t ZoomMultiplier = 3;
    bool UseScrolllStep = false;
    int32_t ScrollStep = 3;
    bool ShowZipList = true;
    // As with Maximized, the constructor replaces this 0 by a value computed from env.
    int32_t ZipWidth = 0;
    bool ZipTipsShown = false;
    int32_t ZipHeight = 200;
    bool ZipAutoJump = true;
    int32_t ZipThumbnailSize = 0;
    bool ZipLastFile = true;
    bool LastSideBySide = false;
    int32_t LastFillLight = 0;
    int32_t LastFLHi = 0;
    int32_t LastFLCon = 0;
    int32_t LastFLSat = 0;
    bool FLKeepSettings = true;
    bool MCMaximized = false;
    QString MCDisk;
    QString MCDisk2;
    QString MCLoation;
    QString MCLoation2;
    bool MCSelectFiles = false;
    bool MCUseFilter = false;
    QString MCFilter;
    bool MCDateRange = false;
    int32_t MCSubFolder = 3;
    bool MCRename = false;
    QString MCTemplate;
    // The plain, W and X templates are three separate strings, as are the three template lists
    // below; writing one leaves the other two as they were.
    QString MCTemplateW;
    QString MCTemplateX;
    QString MCTemplateList;
    QString MCTemplateListW;
    QString MCTemplateListX;
    int32_t MCExtCase = 1;
    int32_t MCSNStartsFrom = 2;
    int32_t MCFirstSN = 1;
    bool MCDeleteSourceFile = false;
    bool MCCloseWhenDone = true;
    // One text for the whole position, empty until something has been stored, so a reader needs a
    // fallback for the empty string.
    QString MCDialogPos;
    bool MCShowNewFiles = true;
    int32_t ScannerID = 0;
    int32_t ScanDest = 0;
    int32_t ScanFormat = 1;
    int32_t ScanJpegQ = 1;
    int32_t ScanTiffQ = 2;
    int32_t ScanJpeg2Q = 1;
    int32_t ScanPDFQ = 2;
    bool ScanMPage = true;
    QString ScanFN = QStringLiteral("ScanImage");
    // Starts empty although ScanFN has a default, so code that prefers this field has to fall back
    // to ScanFN when it is empty.
    QString ScanFNW;
    int32_t ScanStart = 1;
    int32_t ScanInc = 1;
    int32_t ScanNum = 3;
    bool ScanSkip = true;
    bool ScanRemember = true;
    bool ScanOrder = false;
    int32_t ScanZoomMode = 0;
    bool ScanOpenFolder = true;
    int32_t ScanWidth = 0;
    int32_t ScanHeight = 0;
    bool ScanWinMax = true;
    QString ScanFolder;
    QString ScanFolder2;
    bool ScanAutoDeskew = false;
    int32_t TouchEffect = 1;
    bool ThumbnailView = true;
    bool GpsDFormat = true;
};

// Six kinds stand against five field types: skString and skWideString both describe a QString. The
// kind therefore can't be worked out from the type of the field and has to be given in each table
// entry.
enum class TSettingsKind { skInteger, skBoolean, skColor, skString, skWideString, skFontStyles };

// One published property: its file key, kind and field.
struct TSettingsProperty {
    // Only a pointer is held, so the text must outlive the table, as a string literal does.
    // Because lookup ignores ASCII case, two names that differ in case alone would collide.
    const char* Name;
    // Has to agree with the alternative held in Field, for instance skBoolean with a bool member.
    // std::get for an alternative that Field does not hold throws std::bad_variant_access.
    TSettingsKind Kind;
    // A pointer to member is bound to no object, so one table serves every TProgramSettings. With
    // p taken from the entry for ThumbnailSize, settings.*p reads that field of settings, 2 in a
    // fresh object.
    std::variant<int32_t TProgramSettings::*, bool TProgramSettings::*, TColor TProgramSettings::*,
                 QString TProgramSettings::*, TFontStyles TProgramSettings::*>
        Field;
};

// Every published property in declaration order; PropertyCount entries.
extern const TSettingsProperty ProgramSettingsProperties[];
// The array is declared without a bound, so sizeof and range-based for don't work on it outside
// its defining unit; loops have to run from 0 to this count.
extern const int ProgramSettingsPropertyCount;

// The entry of that name, compared without regard to ASCII case as the stream reader
// looks names up, or nullptr.
const TSettingsProperty* FindSettingsProperty(const QByteArray& name);
