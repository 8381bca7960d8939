// Installs the platform side of the imaging core's video, metafile and web-address hooks
// (FFmpeg for video files, libwmf with the SVG renderer for metafiles, Qt Network for
// addresses). Called once at start-up, before any image I/O component works.
#pragma once

void IEInstallMediaHooks();
