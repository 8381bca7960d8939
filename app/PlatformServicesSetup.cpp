/*
 * Makes one shared services object, lets three functions add their hooks to it in turn, and
 * returns it.
 */
#include "app/PlatformServicesSetup.h"

#include "acquire/media/MediaHooks.h"
#include "app/OutputServices.h"
#include "scanboard/PdfPageSetupDialog.h"

TIEPlatformServicesPtr MakePlatformServices()
{
    auto services = std::make_shared<TIEPlatformServices>();
    IEAddMediaServices(*services);
    AddSaveOptionsDialog(*services);
    IEAddPdfPageSetup(*services);
    return services;
}
