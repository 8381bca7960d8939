// The platform side of the imaging core's video, web-address and acquisition services (FFmpeg for
// video files, Qt Network for addresses, SANE for scanners, libgphoto2 for cameras), put into the
// services the program hands to its image I/O components; and its metafile reader (libwmf with
// the SVG renderer), installed once at start-up before any image I/O component works.
#pragma once

struct TIEPlatformServices;

void IEAddMediaServices(TIEPlatformServices& services);
void IEInstallMetafileReader();
