// The draw board's tool settings: every property survives a file round trip, absent and empty
// values come back as the defaults, and the folders are tried and written as the frame expects.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/qt/TComponentStream.h"
#include "shell/DrawBoardSettings.h"

namespace draw_board_settings_test {

namespace {

using T = TTextBoardSettings;

// Changes every property to a value other than its default (the property's position mixed in).
void ChangeAll(T& s)
{
    int n = 0;
    const T::Property* props = T::Properties(&n);
    for (int i = 0; i < n; ++i) {
        std::visit(
            [&](auto m) {
                using V = std::decay_t<decltype(s.*m)>;
                if constexpr (std::is_same_v<V, bool>)
                    s.*m = !(s.*m);
                else if constexpr (std::is_same_v<V, QString>)
                    s.*m = QStringLiteral("v%1 \u00e9\u4e2d").arg(i);
                else
                    s.*m = V(70000 + i * 3);
            },
            props[i].Member);
    }
}

bool Equal(const T& a, const T& b, QString* which)
{
    int n = 0;
    const T::Property* props = T::Properties(&n);
    for (int i = 0; i < n; ++i) {
        const bool same = std::visit([&](auto m) { return a.*m == b.*m; }, props[i].Member);
        if (!same) {
            *which = QString::fromLatin1(props[i].Name);
            return false;
        }
    }
    return true;
}

TEST(DrawBoardSettings, TheDefaultsOfTheTable)
{
    int n = 0;
    const T::Property* props = T::Properties(&n);
    ASSERT_EQ(n, 76);
    EXPECT_STREQ(props[0].Name, "TextChkBackground");
    EXPECT_STREQ(props[75].Name, "FontHistory");
    T s;
    EXPECT_EQ(s.TextBackgroundColor, 13172735u);
    EXPECT_EQ(s.TextShadowValue, "2,2,3,80");
    EXPECT_EQ(s.TextFontName, "Arial");
    EXPECT_EQ(s.FreeHand2Weight, 18);
    EXPECT_EQ(s.MarkerColor, 65535u);
    EXPECT_EQ(s.MarkerShadowValue, "1,1,2,80");
    EXPECT_EQ(s.CalloutWeight, 1);
    EXPECT_FALSE(s.WatermarkShadow);
    EXPECT_TRUE(s.WatermarkLastFN.isEmpty());
}

TEST(DrawBoardSettings, EveryPropertyRoundTrips)
{
    T changed;
    ChangeAll(changed);
    const QByteArray stream = changed.Write();
    EXPECT_TRUE(stream.startsWith(QByteArray("TPF0\x12TTextBoardSettings\x00", 24)));
    auto back = T::Read(stream);
    ASSERT_TRUE(back);
    QString which;
    EXPECT_TRUE(Equal(*back, changed, &which)) << which.toStdString();

    // The defaults themselves round-trip, and every ordinal property is stored even at its default.
    const QByteArray defaults = T().Write();
    const TStreamedComponent c = ReadComponentStream(defaults);
    ASSERT_TRUE(c.Complete);
    EXPECT_EQ(c.Properties.size(), 74);  // the two empty texts are left out
    auto d = T::Read(defaults);
    ASSERT_TRUE(d);
    EXPECT_TRUE(Equal(*d, T(), &which)) << which.toStdString();
}

TEST(DrawBoardSettings, AbsentAndEmptyValuesComeBackAsDefaults)
{
    // A stream storing only two properties.
    TComponentWriter w("TTextBoardSettings", "");
    w.WriteInteger("TextSize", 30);
    w.WriteText("TextFontName", "Serif");
    auto s = T::Read(w.Finish());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->TextSize, 30);
    EXPECT_EQ(s->TextFontName, "Serif");
    EXPECT_EQ(s->FreeHand2Weight, 18);
    EXPECT_EQ(s->RectShadowValue, "2,2,3,100");

    T e;
    e.TextShadowValue.clear();
    auto back = T::Read(e.Write());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->TextShadowValue, "2,2,3,80");

    // Another class, a cut stream and rubbish are not taken.
    EXPECT_FALSE(T::Read(TComponentWriter("TOther", "").Finish()));
    const QByteArray full = T().Write();
    EXPECT_FALSE(T::Read(full.left(full.size() / 2)));
    EXPECT_FALSE(T::Read("not a stream"));
}

class DrawBoardFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        for (const char* f : {"local", "user", "program"})
            QDir(dir_.path()).mkdir(f);
        local_ = dir_.path() + "/local/";
        user_ = dir_.path() + "/user/";
        program_ = dir_.path() + "/program/";
    }
    static void Put(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray WithTextSize(int size)
    {
        T s;
        s.TextSize = size;
        return s.Write();
    }
    QTemporaryDir dir_;
    QString local_, user_, program_;
};

TEST_F(DrawBoardFolders, TheFirstExistingFileIsReadAndOnlyThatOne)
{
    EXPECT_EQ(LoadTextBoardSettingsFrom(local_, user_, program_)->TextSize, 12);  // no file anywhere
    Put(program_ + "TBSettings.db", WithTextSize(14));
    EXPECT_EQ(LoadTextBoardSettingsFrom(local_, user_, program_)->TextSize, 14);
    Put(user_ + "TBSettings.db", WithTextSize(16));
    EXPECT_EQ(LoadTextBoardSettingsFrom(local_, user_, program_)->TextSize, 16);
    // A blank local folder is not a candidate.
    EXPECT_EQ(LoadTextBoardSettingsFrom("  ", user_, program_)->TextSize, 16);
    // A damaged first file gives the defaults; the next folder is not tried.
    Put(local_ + "TBSettings.db", "TPF0 damaged");
    EXPECT_EQ(LoadTextBoardSettingsFrom(local_, user_, program_)->TextSize, 12);
    // A folder of that name is not a file.
    QDir(local_).remove("TBSettings.db");
    QDir(local_).mkdir("TBSettings.db");
    EXPECT_EQ(LoadTextBoardSettingsFrom(local_, user_, program_)->TextSize, 16);
}

TEST_F(DrawBoardFolders, TheSaveWritesTheLocalAndTheUserFile)
{
    T s;
    s.TextSize = 40;
    SaveTextBoardSettingsTo(s, local_, user_);
    EXPECT_EQ(LoadTextBoardSettingsFrom("", user_, program_)->TextSize, 40);
    EXPECT_EQ(LoadTextBoardSettingsFrom(local_, "", "")->TextSize, 40);

    // The same folder in another letter case is written once.
    QDir(user_).remove("TBSettings.db");
    const QString upper = dir_.path() + "/USER/";
    SaveTextBoardSettingsTo(s, upper, user_);
    EXPECT_FALSE(QFile::exists(upper + "TBSettings.db"));
    EXPECT_TRUE(QFile::exists(user_ + "TBSettings.db"));

    // A local folder that cannot be written does not stop the user file.
    QDir(user_).remove("TBSettings.db");
    SaveTextBoardSettingsTo(s, dir_.path() + "/missing/", user_);
    EXPECT_TRUE(QFile::exists(user_ + "TBSettings.db"));
}

}  // namespace

}  // namespace draw_board_settings_test
