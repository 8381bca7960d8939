/*
 * Checks the text form of paper sizes, such as "6x4 inch", and the two dialogs that edit a list of
 * them. Parsing and formatting are tested directly; the dialogs are driven by calling their click
 * handlers, with hooks in place of message boxes and the modal entry dialog. The editor loads its
 * list from TProgramSettings in FormShow(), works on that list, and writes it back in
 * Button5Click(), while reject() leaves the setting as it was. FormShow() therefore has to come
 * before the other calls.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "support/qt_app.h"
#include "toolwindows/PaperRatioEditor.h"
#include "toolwindows/PaperRatioEntry.h"

namespace paper_ratio_test {

namespace {

// One entry text with the kind and the two numbers that parsing must give.
struct EntryCase {
    const char* text;
    TPaperRatioKind kind;
    double w, h;
};

TEST(PaperRatioEntry, ParsesEachKindAndRefusesBadNumbers)
{
    // Besides the four kinds, the table covers blanks around the numbers and a decimal comma,
    // which reads like a point: "3,5" gives 3.5.
    const EntryCase good[] = {{"6x4 inch", prkInch, 6, 4},       {"13x9 cm", prkCm, 13, 9},
                              {"640x480 pixel", prkPixel, 640, 480}, {"4:3 ratio", prkRatio, 4, 3},
                              {"5x3.5 inch", prkInch, 5, 3.5},   {" 7 x 5  inch", prkInch, 7, 5},
                              {"5x3,5 inch", prkInch, 5, 3.5}};
    for (const EntryCase& c : good) {
        TPaperRatioEntry e;
        ASSERT_TRUE(ParsePaperRatioEntry(QString::fromLatin1(c.text), e)) << c.text;
        EXPECT_EQ(e.Kind, c.kind) << c.text;
        EXPECT_DOUBLE_EQ(e.Width, c.w) << c.text;
        EXPECT_DOUBLE_EQ(e.Height, c.h) << c.text;
    }
    // The refused texts cover missing numbers, zero, a negative value, letters, a fraction of a
    // pixel and a missing second number. A fraction is fine for inches but not for pixels.
    for (const char* bad : {"Free Hand", "0x4 inch", "6x-1 cm", "axb inch", "640.5x480 pixel", "4:0 ratio", "6 inch"}) {
        TPaperRatioEntry e;
        EXPECT_FALSE(ParsePaperRatioEntry(QString::fromLatin1(bad), e)) << bad;
    }
}

TEST(PaperRatioEntry, WritesWithoutBlanksAndRoundsPixelsDown)
{
    EXPECT_EQ(FormatPaperRatioEntry(7.5, 5, prkCm), QStringLiteral("7.5x5 cm"));
    // Parsing refuses fractional pixels, so the fraction is cut before writing: 640.9 becomes 640,
    // and the entry can be read back.
    EXPECT_EQ(FormatPaperRatioEntry(640.9, 480, prkPixel), QStringLiteral("640x480 pixel"));
    EXPECT_EQ(FormatPaperRatioEntry(16, 9, prkRatio), QStringLiteral("16:9 ratio"));
    EXPECT_EQ(FormatPaperRatioEntry(6, 4, prkInch), QStringLiteral("6x4 inch"));
}

// Fills the entry dialog as a user would and presses OK or Cancel.
std::function<void(TNewPaperRatio&)> Typing(QString w, QString h, int unit, bool ok, QStringList* refusals = nullptr)
{
    return [=](TNewPaperRatio& d) {
        d.MessageHook = [refusals](const QString& m) {
            if (refusals)
                *refusals << m;
        };
        // FormShow() fills the fields from the entry or the defaults, so it must run before the
        // typed values are set.
        d.FormShow();
        d.SWidth->setText(w);
        d.SHeight->setText(h);
        d.PUnit->setCurrentIndex(unit);
        if (ok)
            d.BntOKClick();
        else
            d.reject();
    };
}

QStringList Items(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

TEST(PaperRatioEditor, EditsRoundTripThroughTheSetting)
{
    plindertest::EnsureApp();
    TProgramSettings s;
    s.PaperSizeList = QStringLiteral("4:3 ratio\r\n6x4 inch\r\n13x9 cm\r\n");
    TPaperRatioSettings d(&s);
    d.FormShow();
    ASSERT_EQ(Items(d.PSizeList), (QStringList{"4:3 ratio", "6x4 inch", "13x9 cm"}));
    // No row has been picked yet, so Edit must be off.
    EXPECT_FALSE(d.BntEdit->isEnabled());

    // Unit index 1 is cm and 2 is pixel. The new entry goes to the end, row 3, and becomes the
    // current one, which is what the Up click then moves.
    d.RunEntryDialog = Typing("7.5", "5", 1, true);
    d.BntAddClick();
    EXPECT_EQ(d.PSizeList->currentRow(), 3);
    d.BntExUpClick();  // 7.5x5 cm moves above 13x9 cm
    d.PSizeList->setCurrentRow(0);
    EXPECT_FALSE(d.BntExUp->isEnabled());
    d.RunEntryDialog = Typing("640.9", "480", 2, true);
    d.BntEditClick();
    // Up to here the edits exist in the list widget; this click writes them to the setting, with a
    // line end after the last entry too.
    d.Button5Click();
    EXPECT_EQ(s.PaperSizeList, QStringLiteral("640x480 pixel\r\n6x4 inch\r\n7.5x5 cm\r\n13x9 cm\r\n"));
    EXPECT_EQ(d.PickedIndex, 0);

    // The written list reads back item for item.
    TPaperRatioSettings again(&s);
    again.FormShow();
    EXPECT_EQ(Items(again.PSizeList), (QStringList{"640x480 pixel", "6x4 inch", "7.5x5 cm", "13x9 cm"}));
}

TEST(PaperRatioEditor, RefusalsCancelAndRemovalKeepTheRightSelection)
{
    plindertest::EnsureApp();
    TProgramSettings s;
    s.PaperSizeList = QStringLiteral("1:1 ratio\r\n3:2 ratio\r\n");
    TPaperRatioSettings d(&s);
    d.FormShow();

    QStringList refusals;
    // Tries three bad inputs on the same open dialog. A pixel width of 0.5 is cut to 0 and refused
    // as zero; a text that is no number and an empty field get the same kind of message.
    d.RunEntryDialog = [&](TNewPaperRatio& e) {
        Typing("0.5", "480", 2, true, &refusals)(e);  // refused: stays open
        EXPECT_EQ(e.result(), 0);
        Typing("x", "1", 0, true, &refusals)(e);
        Typing("1", "", 0, true, &refusals)(e);
        e.reject();
    };
    d.BntAddClick();
    EXPECT_EQ(refusals, (QStringList{"Width must be greater than zero.", "Width must be greater than zero.",
                                     "Height must be greater than zero."}));
    EXPECT_EQ(d.PSizeList->count(), 2);
    // A cancelled entry dialog must not mark the list as changed.
    EXPECT_FALSE(d.Modified);

    d.PSizeList->setCurrentRow(0);
    d.RunEntryDialog = Typing("9", "9", 3, false);  // Cancel keeps the item
    d.BntEditClick();
    EXPECT_EQ(d.PSizeList->item(0)->text(), QStringLiteral("1:1 ratio"));
    EXPECT_FALSE(d.Modified);

    d.PSizeList->setCurrentRow(1);
    d.BntRemoveClick();  // the last item: the new last one is selected
    EXPECT_EQ(d.PSizeList->currentRow(), 0);
    d.BntRemoveClick();  // the only item: nothing stays selected
    EXPECT_EQ(d.PSizeList->count(), 0);
    EXPECT_EQ(d.PSizeList->currentRow(), -1);
    EXPECT_FALSE(d.BntRemove->isEnabled());

    // Defaults, then Cancel: the setting is unchanged.
    d.AskHook = [](const QString& q) {
        EXPECT_EQ(q, QStringLiteral("Load the default sizes ?"));
        return true;
    };
    d.BntDefaultsClick();
    // The defaults fill the emptied list, but the Cancel that follows drops them along with both
    // removals, so the setting still holds its two entries.
    EXPECT_EQ(d.PSizeList->count(), 25);
    d.reject();
    EXPECT_EQ(s.PaperSizeList, QStringLiteral("1:1 ratio\r\n3:2 ratio\r\n"));
    EXPECT_EQ(d.PickedIndex, -1);
}

TEST(PaperRatioEditor, EntryDialogReadsAnEntryAndTheDefaultUnit)
{
    plindertest::EnsureApp();
    TProgramSettings s;
    s.DefaultUnit = 1;
    TNewPaperRatio fresh(&s);
    fresh.FormShow();
    EXPECT_EQ(fresh.PUnit->currentText(), QStringLiteral("cm"));
    TNewPaperRatio d(&s);
    // Must be set before FormShow(), which reads it. The entry's own unit then wins over the
    // default unit, cm.
    d.Entry = QStringLiteral("16:9 ratio");
    d.FormShow();
    EXPECT_EQ(d.PUnit->currentText(), QStringLiteral("ratio"));
    EXPECT_EQ(d.SWidth->text(), QStringLiteral("16"));
    EXPECT_EQ(d.SHeight->text(), QStringLiteral("9"));
}

}  // namespace

}  // namespace paper_ratio_test
