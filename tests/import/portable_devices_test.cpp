// A camera read through libgphoto2's folder camera, end to end: devices listed under unique
// names, the files below "DCIM" and "PICTURES" found, copied byte for byte under names that stay
// inside the destination however the device names them, and the originals deleted on the device.
#include <gtest/gtest.h>

#include "import/ImportCopyEngine.h"
#include "import/PortableDevices.h"
#include "support/files.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

#include <QDirIterator>
#include <QFile>

#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string DeviceBytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = char(rng());
    return s;
}

QString DeviceQ(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

TEST(PortableDevices, AFolderCameraImportsEndToEndWithCraftedNamesKeptInside)
{
    plindertest::EnsureApp();
    plindertest::TTempDir camera("camera");
    plindertest::TTempDir dest("camdest");
    const fs::path dcim = camera.Path() / "DCIM" / "100TEST";
    fs::create_directories(dcim);
    fs::create_directories(camera.Path() / "PICTURES");
    fs::create_directories(camera.Path() / "Download");
    std::map<std::string, std::string> sent;
    const std::string names[] = {"IMG_0001.JPG", "x\\..\\..\\evil.JPG", std::string("a\nb\x01.JPG"),
                                 std::string(200, 'L') + ".JPG", "IMG_0002.JPG"};
    uint32_t seed = 1;
    for (const std::string& name : names) {
        sent[name] = DeviceBytes(20000 + seed * 1000, seed);
        std::ofstream(dcim / name, std::ios::binary) << sent[name];
        ++seed;
    }
    std::ofstream(camera.Path() / "PICTURES" / "P.JPG", std::ios::binary) << "from pictures";
    std::ofstream(camera.Path() / "Download" / "D.JPG", std::ios::binary) << "not a photo folder";

    TIEPortableDevices devices;
    devices.AddFolderDevice(DeviceQ(camera.Path()), "Test Camera");
    devices.AddFolderDevice(DeviceQ(camera.Path()), "Test Camera");
    ASSERT_TRUE(devices.RefreshDevices());
    QStringList listed;
    for (int32_t i = 0; i < devices.DeviceCount(); ++i)
        listed << devices.GetDevice(i).FriendlyName;
    EXPECT_TRUE(listed.contains("Test Camera"));
    EXPECT_TRUE(listed.contains("Test Camera (2)"));

    devices.NavigateToFolder(devices.FindDeviceID("Test Camera"));
    ASSERT_EQ(devices.ObjectCount(), 6);
    TImportFileList files;
    GatherDeviceFiles(devices, BuildExtensionLists(false, {}), {}, files);
    ASSERT_EQ(files.size(), 6u);
    for (const auto& f : files) {
        EXPECT_FALSE(f->SourcePath.contains('/'));
        EXPECT_GT(f->Size, 0);
        EXPECT_GT(f->Date, 0);
    }

    TImportNamingOptions naming;
    naming.DestinationFolder = DeviceQ(dest.Path()) + "/";
    naming.SubFolderIndex = 7;
    ASSERT_TRUE(devices.OpenDevice());
    TDeviceImportSource source(devices);
    TSequenceNumbers numbers;
    SortByDateThenName(files);
    PrepareImportList(files, naming, numbers, source, false);
    TImportCopyEngine engine(files, source, naming);
    ASSERT_TRUE(engine.Run());
    EXPECT_EQ(engine.Counters.Succeeded, 6);
    EXPECT_EQ(engine.Counters.Failed, 0);

    // Every file landed directly in the destination, byte for byte what the camera holds.
    std::map<std::string, std::string> received;
    QDirIterator it(DeviceQ(dest.Path()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_EQ(QFileInfo(path).path(), DeviceQ(dest.Path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        received[QFileInfo(path).fileName().toStdString()] = f.readAll().toStdString();
    }
    EXPECT_EQ(received.size(), 6u);
    EXPECT_EQ(received["evil.JPG"], sent["x\\..\\..\\evil.JPG"]);
    EXPECT_EQ(received["ab.JPG"], sent[std::string("a\nb\x01.JPG")]);
    EXPECT_EQ(received[std::string(200, 'L') + ".JPG"], sent[std::string(200, 'L') + ".JPG"]);
    EXPECT_EQ(received["IMG_0001.JPG"], sent["IMG_0001.JPG"]);
    EXPECT_EQ(received["P.JPG"], "from pictures");
    EXPECT_FALSE(fs::exists(dest.Path().parent_path() / "evil.JPG"));

    // Imported again under a numbering template: each file is known by its copy and left out.
    {
        TImportFileList again;
        GatherDeviceFiles(devices, BuildExtensionLists(false, {}), {}, again);
        TImportNamingOptions renaming = naming;
        renaming.Rename = true;
        renaming.Template = "IMG_####";
        renaming.SNStartsFrom = 2;
        TSequenceNumbers fresh;
        SortByDateThenName(again);
        PrepareImportList(again, renaming, fresh, source, true);
        EXPECT_TRUE(again.empty());
    }

    // A copy changed after the import keeps its original on the camera.
    {
        std::ofstream(dest.Path() / "IMG_0002.JPG", std::ios::binary | std::ios::app) << "x";
    }
    EXPECT_EQ(engine.DeleteImportedOriginals(), 5);
    devices.CloseDevice();
    EXPECT_TRUE(fs::exists(dcim / "IMG_0002.JPG"));
    EXPECT_FALSE(fs::exists(dcim / "IMG_0001.JPG"));
    EXPECT_FALSE(fs::exists(dcim / "x\\..\\..\\evil.JPG"));
    EXPECT_TRUE(fs::exists(camera.Path() / "Download" / "D.JPG"));
}

// A burst of two photos of one size in one second, only the second of them imported before: the
// second import knows which of the two its copy holds, and brings only the first.
TEST(PortableDevices, OfABurstOnlyThePhotoAlreadyImportedIsKnown)
{
    plindertest::EnsureApp();
    plindertest::TTempDir camera("burst");
    plindertest::TTempDir dest("burstdest");
    const fs::path dcim = camera.Path() / "DCIM" / "100TEST";
    fs::create_directories(dcim);
    timespec when[2];
    clock_gettime(CLOCK_REALTIME, &when[0]);
    when[0].tv_sec -= 3600;
    when[0].tv_nsec = 0;
    when[1] = when[0];
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) {
        std::ofstream(dcim / name, std::ios::binary) << DeviceBytes(30000, name[7]);
        ASSERT_EQ(utimensat(AT_FDCWD, (dcim / name).c_str(), when, 0), 0);
    }
    TIEPortableDevices devices;
    devices.AddFolderDevice(DeviceQ(camera.Path()), "Burst Camera");
    devices.NavigateToFolder(devices.FindDeviceID("Burst Camera"));
    TImportNamingOptions naming;
    naming.DestinationFolder = DeviceQ(dest.Path()) + "/";
    naming.SubFolderIndex = 7;
    naming.Rename = true;
    naming.Template = "PIC_####";
    naming.SNStartsFrom = 2;
    TDeviceImportSource source(devices);
    auto gather = [&] {
        TImportFileList files;
        GatherDeviceFiles(devices, BuildExtensionLists(false, {}), {}, files);
        SortByName(files);
        SortByDateThenName(files);
        return files;
    };
    TImportFileList first = gather();
    ASSERT_EQ(first.size(), 2u);
    first.erase(first.begin());  // the file picker left IMG_0001 out
    TSequenceNumbers numbers;
    ASSERT_TRUE(PrepareImportList(first, naming, numbers, source, true));
    ASSERT_TRUE(devices.OpenDevice());
    TImportCopyEngine engine(first, source, naming);
    ASSERT_TRUE(engine.Run());
    devices.CloseDevice();
    ASSERT_EQ(engine.Counters.Succeeded, 1);

    TImportFileList second = gather();
    TSequenceNumbers again;
    ASSERT_TRUE(PrepareImportList(second, naming, again, source, true));
    devices.CloseDevice();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->SourcePath, "IMG_0001.JPG");
    EXPECT_EQ(second[0]->DestinationPath, naming.DestinationFolder + "PIC_0002.JPG");
}

TEST(PortableDevices, ADeviceWithoutPhotoFoldersYieldsNothingAndShortTransfersFail)
{
    plindertest::EnsureApp();
    plindertest::TTempDir camera("camera2");
    fs::create_directories(camera.Path() / "Music");
    std::ofstream(camera.Path() / "Music" / "x.JPG") << "x";
    TIEPortableDevices devices;
    devices.AddFolderDevice(DeviceQ(camera.Path()), "Empty Camera");
    devices.NavigateToFolder(devices.FindDeviceID("Empty Camera"));
    EXPECT_EQ(devices.ObjectCount(), 0);

    // A device that says a file is bigger than what it sends: never "imported".
    fs::create_directories(camera.Path() / "DCIM");
    std::ofstream(camera.Path() / "DCIM" / "S.JPG") << "short";
    devices.NavigateToFolder({});
    TImportFileList files;
    GatherDeviceFiles(devices, BuildExtensionLists(false, {}), {}, files);
    ASSERT_EQ(files.size(), 1u);
    files[0]->Size = 1000;
    plindertest::TTempDir dest("camdest2");
    TImportNamingOptions naming;
    naming.DestinationFolder = DeviceQ(dest.Path()) + "/";
    ASSERT_TRUE(devices.OpenDevice());
    TDeviceImportSource source(devices);
    TImportCopyEngine engine(files, source, naming);
    EXPECT_TRUE(engine.Run());
    EXPECT_EQ(files[0]->Status, isFailed);
    EXPECT_EQ(dest.Count(), 0u);
    EXPECT_EQ(engine.DeleteImportedOriginals(), 0);
    EXPECT_TRUE(fs::exists(camera.Path() / "DCIM" / "S.JPG"));
}

// A walk of a device with thousands of files asks whether to go on before each file: a "no"
// ends it there, without looking at the rest, and leaves no half list to import from.
TEST(PortableDevices, AWalkOfThousandsOfFilesStopsAtTheFileItIsToldTo)
{
    plindertest::EnsureApp();
    plindertest::TTempDir camera("bigcamera");
    constexpr int kFiles = 3000;
    plindertest::FillCameraFolder(camera.Path(), kFiles);
    TIEPortableDevices devices;
    devices.AddFolderDevice(DeviceQ(camera.Path()), "Big Camera");
    const QString id = devices.FindDeviceID("Big Camera");
    int asked = 0;
    EXPECT_TRUE(devices.NavigateToFolder(id, [&] { return ++asked > 0; }));
    EXPECT_EQ(devices.ObjectCount(), kFiles);
    // Each file and each folder on the way (the top, DCIM and its subfolder) was asked about.
    EXPECT_EQ(asked, kFiles + 3);

    asked = 0;
    EXPECT_FALSE(devices.NavigateToFolder(id, [&] { return ++asked < 100; }));
    EXPECT_EQ(asked, 100);
    EXPECT_EQ(devices.ObjectCount(), 0);
    // The device is free again: the next walk finds everything.
    EXPECT_TRUE(devices.NavigateToFolder(id));
    EXPECT_EQ(devices.ObjectCount(), kFiles);
}

}  // namespace
