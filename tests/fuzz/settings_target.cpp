// The settings file reader: a stream of the settings object as found in KVPLSettings.db, which
// another program or a damaged disk may have written.
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray stream = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    TSettingsReadResult result = ReadSettingsStream(stream, TSettingsEnvironment{});
    // What was read must write back: a value the reader let through that the writer cannot
    // stream is a fault too.
    if (result.Settings)
        WriteSettingsStream(*result.Settings);
    return 0;
}
