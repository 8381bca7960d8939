// Windows metafiles are played by libwmf into SVG and drawn by Qt's SVG renderer, both in a
// module of the program folder (plinder-metafile.so), opened the first time a metafile is, so that
// the program starts without those libraries.
#pragma once

#include <QByteArray>
#include <QPainter>
#include <QRectF>

#include <cstdint>

// data: the whole file. False when libwmf cannot play it; else svg and the size in pixels.
using TWmfToSvg = bool (*)(QByteArray& data, QByteArray& svg, int32_t& width, int32_t& height);
// A renderer of svg, null when it is not a valid drawing; closed with TSvgClose.
using TSvgOpen = void* (*)(const QByteArray& svg);
using TSvgRender = void (*)(void* renderer, QPainter& painter, const QRectF& bounds);
using TSvgClose = void (*)(void* renderer);

inline constexpr const char* kMetafileModuleFile = "plinder-metafile.so";
inline constexpr const char* kWmfToSvgEntry = "PlinderWmfToSvg";
inline constexpr const char* kSvgOpenEntry = "PlinderSvgOpen";
inline constexpr const char* kSvgRenderEntry = "PlinderSvgRender";
inline constexpr const char* kSvgCloseEntry = "PlinderSvgClose";
