/*
 * Limits the parameter copy to EXIF data, description and resolution.
 */
#include "viewer/loading/ExifFieldCopy.h"

#include "imaging/TIOParamsVals.h"

void CopyExifFields(const TIOParamsVals& Source, TIOParamsVals& Dest)
{
    IECopyExifFields(Source, Dest, iecHasExif | iecDescription | iecResolution);
}
