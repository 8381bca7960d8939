#pragma once

class TIOParamsVals;

// Copies the camera EXIF fields (not the orientation, the GPS fields, the colour space, the EXIF
// image size, the sound file or the 35 mm focal length) from source to dest.
void CopyExifFields(const TIOParamsVals& Source, TIOParamsVals& Dest);
