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

// Collection indexes of the small icons the main window shows.
enum TCollectionIcon : int {
    ciThumbnails = 0, ciFileList = 1,
    ciMinimize = 67, ciTerminate = 68, ciShowZipList = 69, ciPanelLeft = 70, ciPanelRight = 71
};

// The info panel's GPS buttons, by their image index: the placemark for a globe program and
// the web map.
enum TGpsIcon : int { giGlobe = 0, giMap = 1 };

// A square icon of side size; dark draws for the dark skin. An unknown index gives a
// transparent pixmap.
QPixmap DrawToolbarIcon(int index, int size, bool dark);
QPixmap DrawCollectionIcon(int index, int size, bool dark);
QPixmap DrawGpsIcon(int index, int size, bool dark);
