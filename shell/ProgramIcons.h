// The main window's icons, drawn by our own code at any size: the toolbar set by its toolbar
// index, and the few small icons of the icon collection that the main window uses. Both sets
// address their icons by the same indexes as the window design, so a caller never depends on
// how an icon is made.
#pragma once

#include <QPixmap>

// Toolbar icon indexes.
enum TToolbarIcon : int {
    tiDownload = 0, tiOpen, tiSave, tiPrevious, tiNext, tiZoomIn, tiZoomOut, tiSlideShow, tiResize, tiCrop,
    tiDraw, tiLighting, tiLeft, tiRight, tiScan, tiEmail, tiPrint, tiSettings, tiFullScreen, tiActualSize,
    tiExit, tiColors, tiSharpBlur, tiToolbarIconCount
};

// Collection indexes of the small icons the main window and the draw board show.
enum TCollectionIcon : int {
    ciThumbnails = 0, ciFileList = 1, ciActualSize = 3, ciFit = 4,
    ciText = 24, ciPencil, ciCallout, ciLine, ciRectangleBorder, ciRectangle, ciEllipseBorder, ciEllipse,
    ciLineHighlighter, ciRectangleHighlighter, ciWatermark, ciDeleteObject, ciSelect = 36,
    ciBold = 49, ciItalic, ciUnderline, ciAlignLeft, ciAlignCenter, ciAlignRight, ciJustify = 55,
    ciMinimize = 67, ciTerminate = 68, ciShowZipList = 69, ciPanelLeft = 70, ciPanelRight = 71
};

// The info panel's GPS buttons, by their image index: the placemark for a globe program and
// the web map.
enum TGpsIcon : int { giGlobe = 0, giMap = 1 };

// A square icon of side size; dark draws for the dark skin, else for the application palette's
// button face, light or dark. An unknown index gives a transparent pixmap.
QPixmap DrawToolbarIcon(int index, int size, bool dark);
QPixmap DrawCollectionIcon(int index, int size, bool dark);
QPixmap DrawGpsIcon(int index, int size, bool dark);
