/*
 * Decodes a picture file, rewrites it as an in-memory BMP and loads that into io, turning a
 * standard exception into false.
 */
#include "io/PictureThroughBmp.h"

#include "codecs/PsdReader.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"

bool LoadPictureThroughBmp(TVaruzIrIO& io, const std::filesystem::path& fileName)
{
    try {
        TMemoryStream bmp;
        {
            // The inner scope frees the decoded picture before io loads.
            std::unique_ptr<TGraphicExGraphic> picture = LoadPictureFromFile(fileName);
            SaveBitmapToStreamBMP(*picture, bmp);
        }
        bmp.SetPosition(0);
        io.LoadFromStream(bmp);
        return !io.Aborting;
    } catch (const std::exception&) {
        return false;
    }
}
