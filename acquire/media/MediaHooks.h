// The platform side of the imaging core's video, metafile, web-address and acquisition services
// (FFmpeg for video files, libwmf with the SVG renderer for metafiles, Qt Network for addresses,
// SANE for scanners, libgphoto2 for cameras), put into the services the program hands to its
// image I/O components.
#pragma once

struct TIEPlatformServices;

void IEAddMediaServices(TIEPlatformServices& services);
