// The path payload of the single-instance hand-off, as another process of the user sends it.
#include "platform/qt/TInstanceChannel.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray payload = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString path;
    if (DecodeHandOffPath(payload, path)) {
        // A decoded path holds no zero and encodes back to a payload that decodes to itself.
        if (path.contains(QChar(0)))
            std::abort();
        QString again;
        if (!DecodeHandOffPath(EncodeHandOffPath(path), again) || again != path)
            std::abort();
    }
    return 0;
}
