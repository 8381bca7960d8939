// Display colour management for the views: a process-wide cache that tells which colour
// transform (sRGB to the monitor's profile) serves the screen under a window. A ring of the last
// 10 screens with the key of the profile each uses, and the list of profiles already opened with
// their transforms (or none). Profiles come from the X11 root window's _ICC_PROFILE atoms
// (_ICC_PROFILE for the first screen, _ICC_PROFILE_n for screen n); there is none on other
// platforms, and a screen without one is shown as sRGB. The profiles are read again when the use
// is turned on and, on X11, when a profile property of the root window changes (the views then
// draw again). Transforms are made through the
// colour-management binding (IECms), so without the colour plug-in nothing is converted.
//
// Used only from the user-interface thread; no lock.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class QImage;
class QRect;
class QWidget;

using TcmsHandle = void*;

extern bool MonitorProfilesEnabled;

void EnableMonitorColorProfiles(bool enable);
// Deletes every transform and the profile list; the cache is off afterwards.
void ReleaseMonitorColorProfiles();
// The transform for the screen nearest to window, nullptr for none.
TcmsHandle GetMonitorColorProfile(const QWidget* window);
// The profile of a screen (its bytes and a key naming it), false when it has none.
bool GetMonitorProfile(const QString& monitor, QByteArray& profile, QString& key);
TcmsHandle FindMonitorTransform(const QString& key);
// Opens the profile once per key; an sRGB profile or any failure stores the key without a
// transform so that it is not tried again.
TcmsHandle OpenMonitorTransform(const QByteArray& profile, const QString& key);

// Where screen profiles come from: (screen name, screen index) -> profile bytes or empty. The
// default reads the X11 root window. Tests replace it.
using TMonitorProfileSource = std::function<QByteArray(const QString& monitor, int32_t index)>;
void SetMonitorProfileSource(TMonitorProfileSource source);
QByteArray ReadX11MonitorProfile(const QString& monitor, int32_t index);

// For tests: the ring and list as they stand.
struct TMonitorProfileCacheState {
    int32_t RingPosition = 0;
    QString RingMonitor[10];
    QString RingKey[10];
    int32_t ProfileCount = 0;
    bool ListExists = false;
};
TMonitorProfileCacheState MonitorProfileCacheState();
// The transform for a monitor name and index as the window query does it.
TcmsHandle GetMonitorColorProfileFor(const QString& monitor, int32_t index);

// Converts rectangle rect of a 32-bit client-size image through the monitor transform of
// window when display colour management is on, with the colour binding's bitmap conversion
// (bands on worker threads above 300 x 300 pixels); a rectangle less than 2 pixels wide or high
// is left, and failures leave the pixels as they are.
void ApplyMonitorProfile(const QWidget* window, QImage& image, const QRect& rect);
