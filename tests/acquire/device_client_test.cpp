// The scanner and camera client: a folder read as a camera by libgphoto2 is listed, browsed,
// its pictures transferred byte for byte, decoded, shown as thumbnails and deleted; a SANE test
// scanner delivers its feeder's pages through the same client.
#include "acquire/media/DeviceClient.h"
#include "acquire/media/DeviceWatcher.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "sane_world.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Convert(const QStringList& args)
{
    QProcess p;
    p.start("convert", args);
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
}

class DeviceClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        saneworld::Enter();
        plindertest::EnsureApp();
        card = std::make_unique<plindertest::TTempDir>("card");
        fs::create_directories(card->path / "DCIM" / "100TEST");
        fs::create_directories(card->path / "DCIM" / "101TEST");
        const fs::path d = card->path / "DCIM";
        Convert({"-size", "640x480", "xc:rgb(200,40,10)", QString::fromStdString((d / "100TEST" / "IMG_0001.JPG").string())});
        Convert({"-size", "320x200", "gradient:white-black", QString::fromStdString((d / "100TEST" / "IMG_0002.JPG").string())});
        Convert({"-size", "64x64", "xc:blue", QString::fromStdString((d / "101TEST" / "IMG_0003.PNG").string())});
    }

    // The folder's camera among the devices, connected.
    int ConnectCard(TIEWiaClient& client)
    {
        client.AddFolderCamera(card->path.string());
        const int count = client.GetDevicesInfoCount();
        for (int i = 0; i < count; ++i) {
            const TIEWiaDeviceInfo* info = client.GetDevicesInfo(i);
            if (info->Type == 1 && info->PortName == "disk:" + card->path.string())
                return client.ConnectTo(i) ? i : -1;
        }
        return -1;
    }

    std::unique_ptr<plindertest::TTempDir> card;
};

std::string Text(TIEWiaClient& client, uint32_t id, TIEWiaItem* item)
{
    TIEWiaValue v;
    if (!client.GetItemProperty(id, item, v))
        return "<none>";
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* i = std::get_if<int32_t>(&v))
        return std::to_string(*i);
    return "<other>";
}

TEST_F(DeviceClient, AFolderCameraIsListedBrowsedAndTransferredByteForByte)
{
    TIEWiaClient client;
    ASSERT_GE(ConnectCard(client), 2) << "after the two test scanners";
    EXPECT_EQ(client.GetDevicesInfo(0)->Type, 0);
    EXPECT_EQ(client.GetDevicesInfo(0)->PortName, "test:0");

    std::vector<TIEWiaItem*> items;
    client.FillItemList(items);
    ASSERT_EQ(items.size(), 3u);
    std::vector<std::string> names;
    for (TIEWiaItem* item : items)
        names.push_back(item->Folder + "/" + item->Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/DCIM/100TEST/IMG_0001.JPG", "/DCIM/100TEST/IMG_0002.JPG",
                                               "/DCIM/101TEST/IMG_0003.PNG"}));
    TIEWiaItem* first = items[0]->Name == "IMG_0001.JPG" ? items[0] : items[1];
    const fs::path source = card->path / "DCIM" / "100TEST" / "IMG_0001.JPG";
    EXPECT_EQ(Text(client, WIA_IPA_ITEM_NAME, first), "IMG_0001");
    EXPECT_EQ(Text(client, WIA_IPA_FILENAME_EXTENSION, first), "JPG");
    EXPECT_EQ(Text(client, WIA_IPA_ITEM_SIZE, first), std::to_string(fs::file_size(source)));
    EXPECT_EQ(Text(client, WIA_IPA_FORMAT, first), WiaImgFmt_JPEG);
    // The file's time as the import reads it: eight numbers, each with a comma.
    const std::string time = Text(client, WIA_IPA_ITEM_TIME, first);
    EXPECT_EQ(std::count(time.begin(), time.end(), ','), 8) << time;
    struct stat st {};
    stat(source.c_str(), &st);
    std::tm t{};
    localtime_r(&st.st_mtime, &t);
    EXPECT_EQ(time.substr(0, 5), std::to_string(t.tm_year + 1900) + ",");

    plindertest::TTempDir out("import");
    const auto openFiles = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
    const auto filesBefore = openFiles();
    for (TIEWiaItem* item : items) {
        const fs::path dest = out.path / item->Name;
        int lastPercent = -1;
        ASSERT_TRUE(client.TransferToFile(item, dest.string(), [&](int32_t p) {
            lastPercent = p;
            return true;
        })) << item->Name;
        EXPECT_EQ(ReadAll(dest), ReadAll(card->path / item->Folder.substr(1) / item->Name)) << item->Name;
    }
    EXPECT_EQ(out.Count(), 3u) << "no part files left";
    EXPECT_EQ(openFiles(), filesBefore) << "no descriptor left open";
    // An existing file is replaced only by a complete transfer; one that may not be written stays.
    const fs::path locked = out.path / "IMG_0001.JPG";
    std::ofstream(locked, std::ios::binary) << "older";
    fs::permissions(locked, fs::perms::owner_read);
    if (access(locked.c_str(), W_OK) != 0) {  // as root every file is writable
        EXPECT_FALSE(client.TransferToFile(first, locked.string(), {}));
        EXPECT_EQ(ReadAll(locked), "older");
    }
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(client.TransferToFile(first, locked.string(), {}));
    EXPECT_EQ(ReadAll(locked), ReadAll(source));
}

TEST_F(DeviceClient, CameraPicturesDecodeAndShowThumbnailsAndAreDeleted)
{
    TIEWiaClient client;
    ASSERT_GE(ConnectCard(client), 0);
    std::vector<TIEWiaItem*> items;
    client.FillItemList(items);
    auto find = [&](const std::string& name) {
        for (TIEWiaItem* item : items)
            if (item->Name == name)
                return item;
        return static_cast<TIEWiaItem*>(nullptr);
    };

    // A JPEG page is decoded into the callback's bitmap with its values.
    int pages = 0;
    TIOParamsVals record;
    client.OnAcquire = [&](TIEBitmap* page, TIOParamsVals*& params) {
        ++pages;
        EXPECT_EQ(page->Width(), 640);
        EXPECT_EQ(page->Height(), 480);
        const auto* p = static_cast<const uint8_t*>(page->Scanline(240)) + 320 * 3;
        EXPECT_NEAR(p[2], 200, 3);
        EXPECT_NEAR(p[1], 40, 3);
        EXPECT_NEAR(p[0], 10, 3);
        params = &record;
    };
    EXPECT_TRUE(client.Transfer(find("IMG_0001.JPG"), false));
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(record.WIDTH, 640);
    // A page the client does not decode is a failed page: nothing reaches the callback.
    EXPECT_FALSE(client.Transfer(find("IMG_0003.PNG"), false));
    EXPECT_EQ(pages, 1);

    // Thumbnails fit 160 x 120 and show the picture.
    TIEBitmap thumb;
    client.GetItemThumbnail(find("IMG_0001.JPG"), &thumb);
    ASSERT_EQ(thumb.Width(), 160);
    ASSERT_EQ(thumb.Height(), 120);
    const auto* p = static_cast<const uint8_t*>(thumb.Scanline(60)) + 80 * 3;
    EXPECT_NEAR(p[2], 200, 4);
    EXPECT_NEAR(p[0], 10, 4);
    client.GetItemThumbnail(find("IMG_0002.JPG"), &thumb);
    ASSERT_EQ(thumb.Width(), 160);
    EXPECT_EQ(thumb.Height(), 100);
    EXPECT_GT(static_cast<const uint8_t*>(thumb.Scanline(5))[0], static_cast<const uint8_t*>(thumb.Scanline(95))[0]);

    // Deleting removes the picture from the card and from the list, and tells of it.
    int events = 0;
    client.OnEvent = [&](TIEWiaClient* sender) {
        ++events;
        EXPECT_EQ(sender->LastEvent, 3);
    };
    ASSERT_TRUE(client.DeleteItem(find("IMG_0002.JPG")));
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(fs::exists(card->path / "DCIM" / "100TEST" / "IMG_0002.JPG"));
    items.clear();
    client.FillItemList(items);
    EXPECT_EQ(items.size(), 2u);
    EXPECT_EQ(find("IMG_0002.JPG"), nullptr);
}

// A device's thumbnail comes as rows of blue-green-red padded to four bytes, the first row the
// bottom one: data shorter than its width and height need is left alone rather than read past.
TEST_F(DeviceClient, AThumbnailShorterThanItsSizesSayLeavesTheBitmapAlone)
{
    TIEWiaClient client;
    ASSERT_GE(ConnectCard(client), 0);
    std::vector<TIEWiaItem*> items;
    client.FillItemList(items);
    ASSERT_FALSE(items.empty());
    TIEWiaItem* item = items[0];
    // 3 x 2 pixels: each row 9 bytes, padded to 12, so 24 bytes in all.
    item->ThumbnailMade = true;
    item->ThumbWidth = 3;
    item->ThumbHeight = 2;
    std::vector<uint8_t> sent(24);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i + 1);
    for (size_t length : {24, 23, 21, 9, 0}) {
        SCOPED_TRACE(length);
        item->Thumbnail.assign(sent.begin(), sent.begin() + std::ptrdiff_t(length));
        TIEBitmap bitmap;
        ASSERT_TRUE(bitmap.Allocate(5, 4, ie24BGR));
        for (int32_t y = 0; y < 4; ++y)
            std::memset(bitmap.Scanline(y), 0xAB, 15);
        client.GetItemThumbnail(item, &bitmap);
        if (length == 24) {
            ASSERT_EQ(bitmap.Width(), 3);
            ASSERT_EQ(bitmap.Height(), 2);
            const auto* bottom = static_cast<const uint8_t*>(bitmap.Scanline(1));
            const auto* top = static_cast<const uint8_t*>(bitmap.Scanline(0));
            EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 9), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
            EXPECT_EQ(std::vector<uint8_t>(top, top + 9), std::vector<uint8_t>({13, 14, 15, 16, 17, 18, 19, 20, 21}));
            continue;
        }
        ASSERT_EQ(bitmap.Width(), 5);
        ASSERT_EQ(bitmap.Height(), 4);
        for (int32_t y = 0; y < 4; ++y) {
            const auto* row = static_cast<const uint8_t*>(bitmap.Scanline(y));
            EXPECT_EQ(std::count(row, row + 15, 0xAB), 15) << "row " << y;
        }
    }
}

TEST_F(DeviceClient, AScannerDeliversItsFeederThroughTheClient)
{
    ASSERT_NO_FATAL_FAILURE(saneworld::PutDeviceBack());
    TIEWiaClient client;
    ASSERT_GE(client.GetDevicesInfoCount(), 2);
    ASSERT_TRUE(client.ConnectTo(0));
    TIEWiaValue handling;
    ASSERT_TRUE(client.GetDeviceProperty(WIA_DPS_DOCUMENT_HANDLING_SELECT, handling));
    ASSERT_TRUE(client.SetDevicePropertyInt(WIA_DPS_DOCUMENT_HANDLING_SELECT, WIA_FEEDER));
    ASSERT_TRUE(client.SetDevicePropertyInt(WIA_DPS_PAGES, 0));
    int pages = 0, progressAfterPage = 0;
    client.OnAcquire = [&](TIEBitmap* page, TIOParamsVals*&) {
        ++pages;
        EXPECT_GT(page->Width(), 0);
    };
    client.OnProgress = [&](int32_t percent) {
        progressAfterPage += percent == 100;
        return true;
    };
    EXPECT_TRUE(client.Transfer(nullptr, true));
    EXPECT_EQ(pages, 10);
    EXPECT_EQ(progressAfterPage, 10);
    // A progress that answers false stops after the page.
    pages = 0;
    client.OnProgress = [](int32_t) { return false; };
    EXPECT_TRUE(client.Transfer(nullptr, true));
    EXPECT_GE(pages, 1);
    EXPECT_LT(pages, 10);
}

// Runs the event loop until done() holds; false when it did not within a generous time.
template <typename Done>
bool WaitUntil(const Done& done, std::function<void()>& wake)
{
    QEventLoop loop;
    wake = [&] {
        if (done())
            loop.quit();
    };
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(plindertest::kWaitLimitMs);
    if (!done())
        loop.exec();
    wake = {};
    return done();
}

// A lister that answers its lines one at a time, when the test lets it.
struct TScriptedLister {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<bool, std::set<std::string>>> lines;
    int allowed = 0, taken = 0;
    bool closing = false;

    bool Next(std::set<std::string>& names)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return allowed > 0 || closing; });
        if (closing)
            return false;
        --allowed;
        const auto [ok, now] = lines.front();
        lines.pop_front();
        names = now;
        ++taken;
        cv.notify_all();
        return ok;
    }
    // Lets one line be answered and waits until it was.
    void Step()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++allowed;
        const int want = taken + 1;
        cv.notify_all();
        cv.wait(lock, [&] { return taken >= want; });
    }
    void Close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        cv.notify_all();
    }
};

// The watcher: the starting point reports nothing, then each change once, in name order, on
// the creating thread; a lister that cannot tell changes nothing; names the program forgot are
// not reported; a change on its way to a watcher destroyed since is never delivered.
TEST(DeviceWatcher, ReportsWhatCameAndWentOnTheCreatingThread)
{
    plindertest::EnsureApp();
    TScriptedLister script;
    script.lines = {
        {true, {"a", "b"}},       // starting point
        {true, {"a", "b", "c"}},  // c came
        {false, {}},              // cannot tell
        {true, {"c", "d"}},       // a and b went, d came
        {true, {"d"}},            // c went, but the program forgot it first
        {true, {"d", "e"}},
    };
    std::vector<std::string> reports;
    int offThread = 0;
    std::function<void()> wake;
    auto changed = [&](const std::vector<std::string>& added, const std::vector<std::string>& removed) {
        offThread += QThread::currentThread() != qApp->thread();
        std::string line;
        for (const auto& n : added)
            line += "+" + n;
        for (const auto& n : removed)
            line += "-" + n;
        reports.push_back(line);
        if (wake)
            wake();
    };
    {
        TDeviceWatcher watcher([&](std::set<std::string>& names) { return script.Next(names); }, changed,
                               std::chrono::milliseconds(1));
        script.Step();
        script.Step();
        ASSERT_TRUE(WaitUntil([&] { return reports.size() >= 1; }, wake));
        script.Step();
        script.Step();
        ASSERT_TRUE(WaitUntil([&] { return reports.size() >= 2; }, wake));
        watcher.Forget("c");
        script.Step();
        script.Step();
        ASSERT_TRUE(WaitUntil([&] { return reports.size() >= 3; }, wake));
        script.Close();
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"+c", "+d-a-b", "+e"}));
    EXPECT_EQ(offThread, 0);

    int late = 0;
    {
        TScriptedLister one;
        one.lines = {{true, {"y"}}};
        const std::set<std::string> start{"x"};
        TDeviceWatcher watcher([&](std::set<std::string>& names) { return one.Next(names); },
                               [&](const std::vector<std::string>&, const std::vector<std::string>&) { ++late; },
                               std::chrono::milliseconds(1), &start);
        one.Step();
        one.Close();
    }
    QEventLoop drain;
    QTimer::singleShot(0, &drain, &QEventLoop::quit);
    drain.exec();
    EXPECT_EQ(late, 0);
}

// A folder camera's pictures watched while a handler listens: one coming and one going are
// told as item created and item deleted; the client's own deletion is told once.
TEST_F(DeviceClient, PicturesComingAndGoingOnAFolderCameraAreTold)
{
    TIEWiaClient client;
    std::vector<int32_t> events;
    std::function<void()> wake;
    int offThread = 0;
    client.SetEventHandler([&](TIEWiaClient* sender) {
        offThread += QThread::currentThread() != qApp->thread();
        events.push_back(sender->LastEvent);
        if (wake)
            wake();
    });
    ASSERT_GE(ConnectCard(client), 0);
    const fs::path folder = card->path / "DCIM" / "100TEST";
    fs::copy_file(folder / "IMG_0001.JPG", folder / "IMG_0009.JPG");
    client.PollDevicesNow();
    ASSERT_TRUE(WaitUntil([&] { return std::count(events.begin(), events.end(), 2) >= 1; }, wake));
    fs::remove(folder / "IMG_0001.JPG");
    client.PollDevicesNow();
    ASSERT_TRUE(WaitUntil([&] { return std::count(events.begin(), events.end(), 3) >= 1; }, wake));
    EXPECT_EQ(events, (std::vector<int32_t>{2, 3}));

    std::vector<TIEWiaItem*> items;
    client.FillItemList(items);
    TIEWiaItem* second = nullptr;
    for (TIEWiaItem* item : items)
        if (item->Name == "IMG_0002.JPG")
            second = item;
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(client.DeleteItem(second));
    EXPECT_EQ(events.back(), 3);
    // The next change told is the new picture: the deletion is not told again.
    fs::copy_file(folder / "IMG_0009.JPG", folder / "IMG_0010.JPG");
    client.PollDevicesNow();
    ASSERT_TRUE(WaitUntil([&] { return events.size() >= 4; }, wake));
    EXPECT_EQ(events, (std::vector<int32_t>{2, 3, 3, 2}));
    EXPECT_EQ(offThread, 0);
}

}  // namespace
