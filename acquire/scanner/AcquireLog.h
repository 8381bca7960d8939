// The log category of the scanner sessions, the scanner and camera client, the multi-image I/O
// and the video driver ("plinder.acquire"): where their error guards log what they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAcquire)
