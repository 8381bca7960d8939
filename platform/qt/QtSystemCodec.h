// The system codec of the imaging core on this platform: Qt's image reader plug-ins decode, and
// the scaler gives the pixels of QImage's smooth transformation. Reentrant: each call works on
// objects of its own, so readers and scalers may run on any thread. Neither hands work to Qt's
// shared thread pool, on which the window's paints wait: the conversions after a decode run a
// strip at a time, and the scaling runs on the imaging core's own workers.
#pragma once

#include "imaging/IESystemCodec.h"

class TQtSystemCodec : public TIESystemCodecBackend {
public:
    bool Available() override;
    std::unique_ptr<TIESystemDecoder> Open(std::vector<uint8_t> data, const char* formatHint) override;
    bool Scale(const TIESystemFrame& source, int32_t width, int32_t height, TIESystemFrame& dest) override;
};

// Installs one process-wide TQtSystemCodec with the imaging core (IESetSystemCodec). Called by
// the application at start, before the first image is read.
void IERegisterQtSystemCodec();
