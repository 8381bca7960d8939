// A caption of a thumbnail grid cell: one line of text in the strip above the image, below it,
// or in the information strip between the image area and the bottom strip. An empty caption
// draws nothing and takes no room.
#pragma once

#include <QFont>
#include <QString>

#include <cstdint>

class QPainter;
class QRect;
class TVaruzIrMView;

enum TIEMTextPosition : int32_t { iemtpTop = 0, iemtpBottom = 1, iemtpInfo = 2 };

class TIEMText {
public:
    // Font and background come from owner (its font and Background); without a grid the
    // background is the system's button face.
    TIEMText(TVaruzIrMView* owner, TIEMTextPosition position);

    QString Caption;
    QFont Font;
    uint32_t FontColor = 0;  // the text colour, black
    uint32_t Background = 0xF0F0F0;
    // Where a caption too wide for its strip loses characters: 0 the start, 1 the end.
    int32_t TruncSide = 1;

    TVaruzIrMView* Owner() const { return owner_; }
    TIEMTextPosition Position() const { return position_; }
    bool IsEmpty() const { return Caption.isEmpty(); }
    // The strip height the caption needs: 0 when it is empty, else one line of its font.
    int32_t TextHeight() const;
    // Fills strip with Background and draws the caption centred in it, shortened to fit.
    void Paint(QPainter& p, const QRect& strip) const;

private:
    TVaruzIrMView* owner_;
    TIEMTextPosition position_;
};
