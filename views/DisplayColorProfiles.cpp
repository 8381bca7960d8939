// The display colour-profile cache of the views.
#include "views/DisplayColorProfiles.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "codecs/ColorManagement.h"
#include "platform/qt/X11Connection.h"
#include "platform/core/TBitmap.h"
#include "views/ImageView.h"
#include "views/ThumbnailGrid.h"

bool MonitorProfilesEnabled = false;

namespace {

constexpr int32_t kRingSize = 10;
// A profile atom larger than this is not a monitor profile worth reading.
constexpr uint32_t kMaxProfileBytes = 64u << 20;

struct TRingEntry {
    QString Monitor;  // empty: free
    QString Key;      // empty: the monitor has no profile
};

struct TCache {
    TRingEntry Ring[kRingSize];
    int32_t Position = 0;
    // Key -> transform (nullptr: none for that profile).
    std::unique_ptr<std::map<QString, TcmsHandle>> List;
};

TCache& Cache()
{
    static TCache cache;
    return cache;
}

TMonitorProfileSource& Source()
{
    static TMonitorProfileSource source = ReadX11MonitorProfile;
    return source;
}

// FNV-1a over the profile's bytes names an atom's profile: the same profile on two screens
// shares one transform.
QString KeyOf(const QByteArray& profile)
{
    uint64_t h = 1469598103934665603ull;
    for (char c : profile) {
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    return QStringLiteral("ICC_PROFILE %1").arg(h, 16, 16, QLatin1Char('0')).toUpper();
}

// Runs while the colour library is held alone for its unload: the release calls IECms directly,
// never a conversion, which would wait for that hold on this same thread.
void ReleaseHook()
{
    ReleaseMonitorColorProfiles();
}

int32_t ScreenIndex(const QScreen* s)
{
    return int32_t(QGuiApplication::screens().indexOf(const_cast<QScreen*>(s)));
}

QByteArray ProfileAtomName(int32_t index)
{
    return index == 0 ? QByteArrayLiteral("_ICC_PROFILE") : QByteArrayLiteral("_ICC_PROFILE_") + QByteArray::number(index);
}

// The ring forgets what it read: each screen's profile is read again at its next use.
void ForgetScreenProfiles()
{
    TCache& c = Cache();
    c.Position = 0;
    for (TRingEntry& e : c.Ring)
        e = {};
}

// Views keep what they drew: they draw again with the profile that now holds.
void RedrawViewsLater()
{
    static bool pending = false;
    if (pending || qApp == nullptr)
        return;
    pending = true;
    QTimer::singleShot(0, qApp, [] {
        pending = false;
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* view = qobject_cast<TVaruzIrView*>(w))
                view->RedrawView();
            else if (auto* grid = qobject_cast<TVaruzIrMView*>(w))
                grid->viewport()->update();
        }
    });
}

// A colour-managing desktop puts a screen's profile on the X11 root window when it starts or
// when the user picks another one: the property's change tells that the ring is out of date.
// The events come to the interface thread with the others; only the few profile atoms count.
class TRootProfileWatch : public QAbstractNativeEventFilter {
public:
    explicit TRootProfileWatch(xcb_connection_t* conn)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        if (screen == nullptr)
            return;
        root_ = screen->root;
        // The requests go out together and their answers are read after: one wait for all.
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (int32_t i = 0; i < kRingSize; ++i) {
            const QByteArray name = ProfileAtomName(i);
            cookies.push_back(xcb_intern_atom(conn, 0, uint16_t(name.size()), name.constData()));
        }
        const xcb_get_window_attributes_cookie_t asked = xcb_get_window_attributes(conn, root_);
        for (const xcb_intern_atom_cookie_t& cookie : cookies) {
            xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(conn, cookie, nullptr);
            if (atom != nullptr)
                atoms_.push_back(atom->atom);
            std::free(atom);
        }
        // The root window's property changes are asked for, beside what this client asks already.
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(conn, asked, nullptr);
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(attributes);
        xcb_change_window_attributes(conn, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (change->window != root_ || std::find(atoms_.begin(), atoms_.end(), change->atom) == atoms_.end())
            return false;
        ForgetScreenProfiles();
        if (MonitorProfilesEnabled)
            RedrawViewsLater();
        return false;
    }

private:
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::vector<xcb_atom_t> atoms_;
};

// Watches the root window from the first switch-on to the end of the run, on X11 only: other
// platforms carry no screen profiles to watch.
void WatchRootWindowProfiles()
{
    static std::unique_ptr<TRootProfileWatch> watch;
    xcb_connection_t* conn = X11Connection();
    if (watch || conn == nullptr || qApp == nullptr)
        return;
    watch = std::make_unique<TRootProfileWatch>(conn);
    qApp->installNativeEventFilter(watch.get());
    QObject::connect(qApp, &QObject::destroyed, [] { watch.reset(); });
}

}  // namespace

void EnableMonitorColorProfiles(bool enable)
{
    TCache& c = Cache();
    if (enable && !c.List) {
        c.List = std::make_unique<std::map<QString, TcmsHandle>>();
        IEReleaseMonitorProfilesHook = ReleaseHook;
    }
    // Turned on, the screens' profiles are read anew: one may have come or changed meanwhile.
    if (enable && !MonitorProfilesEnabled) {
        ForgetScreenProfiles();
        WatchRootWindowProfiles();
    }
    MonitorProfilesEnabled = enable;
}

void ReleaseMonitorColorProfiles()
{
    TCache& c = Cache();
    if (!c.List)
        return;
    MonitorProfilesEnabled = false;
    for (auto& [key, transform] : *c.List) {
        if (transform != nullptr && IECms.cmsDeleteTransform != nullptr)
            IECms.cmsDeleteTransform(transform);
        transform = nullptr;
    }
    c.List.reset();
}

void SetMonitorProfileSource(TMonitorProfileSource source)
{
    Source() = source ? std::move(source) : TMonitorProfileSource(ReadX11MonitorProfile);
}

QByteArray ReadX11MonitorProfile(const QString&, int32_t index)
{
    QByteArray result;
    xcb_connection_t* conn = X11Connection();
    if (conn == nullptr || index < 0)
        return result;
    const QByteArray name = ProfileAtomName(index);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (atom == nullptr)
        return result;
    const xcb_atom_t a = atom->atom;
    std::free(atom);
    if (a == XCB_ATOM_NONE)
        return result;
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    if (root == nullptr)
        return result;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, root->root, a, XCB_ATOM_CARDINAL, 0, kMaxProfileBytes / 4), nullptr);
    if (reply == nullptr)
        return result;
    if (reply->format == 8 && reply->bytes_after == 0) {
        const int len = xcb_get_property_value_length(reply);
        if (len > 0)
            result = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), len);
    }
    std::free(reply);
    return result;
}

bool GetMonitorProfile(const QString& monitor, QByteArray& profile, QString& key)
{
    int32_t index = 0;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int32_t i = 0; i < screens.size(); ++i)
        if (screens[i]->name() == monitor || QStringLiteral("#%1").arg(i) == monitor)
            index = i;
    profile = Source()(monitor, index);
    if (profile.isEmpty())
        return false;
    key = KeyOf(profile);
    return true;
}

TcmsHandle FindMonitorTransform(const QString& key)
{
    const TCache& c = Cache();
    if (!c.List)
        return nullptr;
    const auto it = c.List->find(key);
    return it == c.List->end() ? nullptr : it->second;
}

TcmsHandle OpenMonitorTransform(const QByteArray& profile, const QString& key)
{
    TCache& c = Cache();
    if (!c.List)
        return nullptr;
    if (const auto it = c.List->find(key); it != c.List->end())
        return it->second;
    TcmsHandle result = nullptr;
    const TIECmsEntryPoints& cms = IECms;
    if (!key.contains(QStringLiteral("SRGB COLOR SPACE")) && cms.cmsOpenProfileFromMem != nullptr &&
        cms.cmsCreate_sRGBProfile != nullptr && cms.cmsCreateTransform != nullptr &&
        cms.cmsCloseProfile != nullptr && cms.cmsGetProfileInfoASCII != nullptr) {
        TcmsHandle monitor = cms.cmsOpenProfileFromMem(profile.constData(), uint32_t(profile.size()));
        if (monitor != nullptr) {
            char description[257] = {};
            cms.cmsGetProfileInfoASCII(monitor, 0, "en", "US", description, 256);
            const QString d = QString::fromLatin1(description).toUpper();
            if (d.size() >= 11 && d.contains(QStringLiteral("SRGB IEC61966"))) {
                cms.cmsCloseProfile(monitor);  // an sRGB monitor needs no conversion
            } else {
                TcmsHandle srgb = cms.cmsCreate_sRGBProfile();
                if (srgb != nullptr) {
                    result = cms.cmsCreateTransform(srgb, IECmsTypeBGR8, monitor, IECmsTypeBGR8,
                                                    IECmsPerceptual, 0);
                    cms.cmsCloseProfile(srgb);
                }
                cms.cmsCloseProfile(monitor);
            }
        }
    }
    (*c.List)[key] = result;
    return result;
}

TcmsHandle GetMonitorColorProfileFor(const QString& monitor, int32_t)
{
    TCache& c = Cache();
    if (!c.List || monitor.isEmpty())
        return nullptr;
    int32_t found = -1;
    for (int32_t i = 0; i < kRingSize; ++i)
        if (c.Ring[i].Monitor == monitor)
            found = i;
    if (found >= 0)
        return c.Ring[found].Key.isEmpty() ? nullptr : FindMonitorTransform(c.Ring[found].Key);
    QByteArray profile;
    QString key;
    TcmsHandle result = nullptr;
    if (!GetMonitorProfile(monitor, profile, key))
        key.clear();
    else
        result = OpenMonitorTransform(profile, key);
    if (c.Position >= kRingSize)
        c.Position = 0;
    c.Ring[c.Position] = {monitor, key};
    ++c.Position;
    return result;
}

TcmsHandle GetMonitorColorProfile(const QWidget* window)
{
    if (window == nullptr)
        return nullptr;
    const QScreen* s = window->screen();
    if (s == nullptr)
        return nullptr;
    // Some platforms leave screens unnamed; their place in the list names them then.
    const int32_t index = ScreenIndex(s);
    return GetMonitorColorProfileFor(s->name().isEmpty() ? QStringLiteral("#%1").arg(index) : s->name(), index);
}

TMonitorProfileCacheState MonitorProfileCacheState()
{
    const TCache& c = Cache();
    TMonitorProfileCacheState s;
    s.RingPosition = c.Position;
    for (int32_t i = 0; i < kRingSize; ++i) {
        s.RingMonitor[i] = c.Ring[i].Monitor;
        s.RingKey[i] = c.Ring[i].Key;
    }
    s.ListExists = c.List != nullptr;
    s.ProfileCount = c.List ? int32_t(c.List->size()) : 0;
    return s;
}

void ApplyMonitorProfile(const QWidget* window, QImage& image, const QRect& rect)
{
    if (!IEColorManagementOn || !MonitorProfilesEnabled || IECms.cmsDoTransform == nullptr)
        return;
    if (QThread::currentThread() != qApp->thread() || image.width() < 2 || image.height() < 2 ||
        image.depth() != 32)
        return;
    const TcmsHandle t = GetMonitorColorProfile(window);
    if (t == nullptr)
        return;
    const QRect r = rect.intersected(image.rect());
    if (r.width() < 2 || r.height() < 2)
        return;
    // The binding converts 24-bit rows, large areas in bands on worker threads: the rectangle
    // goes through a 24-bit bitmap of its size and back.
    TBitmap rows;
    try {
        rows.SetPixelFormat(pf24bit);
        rows.SetSize(r.width(), r.height());
    } catch (const EInvalidGraphicOperation&) {
        return;  // no room for the copy: shown unconverted
    }
    for (int32_t y = 0; y < r.height(); ++y) {
        const uchar* from = image.constScanLine(r.top() + y) + size_t(r.left()) * 4;
        auto* to = static_cast<uint8_t*>(rows.ScanLine(y));
        for (int32_t x = 0; x < r.width(); ++x)
            std::memcpy(to + size_t(x) * 3, from + size_t(x) * 4, 3);
    }
    ApplyColorTransformToTBitmap(rows, t, false);
    for (int32_t y = 0; y < r.height(); ++y) {
        const auto* from = static_cast<const uint8_t*>(rows.ScanLine(y));
        uchar* to = image.scanLine(r.top() + y) + size_t(r.left()) * 4;
        for (int32_t x = 0; x < r.width(); ++x)
            std::memcpy(to + size_t(x) * 4, from + size_t(x) * 3, 3);
    }
}
