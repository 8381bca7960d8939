// Installs the platform side of the imaging core's video, metafile, web-address and
// acquisition hooks (FFmpeg for video files, libwmf with the SVG renderer for metafiles, Qt
// Network for addresses, SANE for scanners, libgphoto2 for cameras). Called once at start-up,
// before any image I/O component works.
#pragma once

void IEInstallMediaHooks();
