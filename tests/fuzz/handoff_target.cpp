// The single-instance hand-off as another process of the user sends it: the input is the byte
// stream of one connection, fed to the message framing in the pieces it asks for.
#include "platform/qt/TInstanceChannel.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray buf;
    size_t at = 0;
    for (;;) {
        THandOffFrame frame = ParseHandOffFrame(buf);
        if (frame.State == THandOffFrame::Malformed)
            break;
        if (frame.State == THandOffFrame::NeedMore) {
            // The framing never asks for less than it holds, nor for more than its limit.
            if (frame.Want <= buf.size() || frame.Want > qsizetype(8 + kMaxHandOffPayload))
                std::abort();
            if (at == size)
                break;
            const size_t take = std::min<size_t>(size - at, size_t(frame.Want - buf.size()));
            buf.append(reinterpret_cast<const char*>(data + at), qsizetype(take));
            at += take;
            continue;
        }
        if (frame.Message != WM_ACTIVATEINSTANCE && frame.Message != WM_COPYDATA)
            std::abort();
        if (frame.Message == WM_COPYDATA) {
            // A decoded path holds no zero and encodes back to a payload that decodes to itself.
            if (frame.Path.contains(QChar(0)))
                std::abort();
            QString again;
            if (!DecodeHandOffPath(EncodeHandOffPath(frame.Path), again) || again != frame.Path)
                std::abort();
        }
        buf.clear();
    }
    return 0;
}
