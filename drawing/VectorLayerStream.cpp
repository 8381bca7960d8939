// TVaruzIrVect: the layer stream, the clipboard and the undo snapshots.
#include "drawing/VectorLayer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdlib>

#include "drawing/DrawingLog.h"
#include "drawing/LayerStream.h"
#include "drawing/MaskCache.h"
#include "imaging/TIEBitmap.h"
#include "platform/core/Streams.h"
#include "platform/qt/IEHelpersQt.h"

namespace {

// The clipboard format of the layer's objects.
const QString kClipboardFormat = QStringLiteral("application/x-varuzir-vect");

// Holds ObjAutoUndo off for a scope: the removals of one paste or cut are one change, whose
// snapshot was taken before them.
class TAutoUndoOff {
public:
    // The destructor puts back the value found here, so a guard made while the flag is already
    // false leaves it false.
    explicit TAutoUndoOff(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
    ~TAutoUndoOff() { flag_ = saved_; }

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

void TVaruzIrVect::WriteVectLayerStream(TMemoryStream& stream)
{
    IEWriteLayerStream(stream, fStore, fUserScale);
}

// Parses into a scratch store and commits it only on Ok, so a refused stream leaves the layer's
// objects and scale as they were.
bool TVaruzIrVect::ReadVectLayerStream(TStream& stream)
{
    TIEVObjectStore scratch;
    scratch.Template = fStore.Template;
    double userScale = 1.0;
    const TIEVReadResult result = IEReadLayerStream(stream, scratch, userScale);
    if (result != TIEVReadResult::Ok) {
        if (result == TIEVReadResult::Damaged)
            qCInfo(lcDrawing) << "a damaged drawing stream was refused";
        else if (result == TIEVReadResult::TooManyObjects)
            qCInfo(lcDrawing) << "a drawing stream of more than" << kMaxDrawingObjects << "objects was refused";
        return false;
    }
    CommitStore(scratch, userScale);
    return true;
}

// Replaces the layer's content with an already accepted scratch store. The template's picture is
// found through the store's slots, so it is copied out before the objects go, its slot stays at -1
// while the content is exchanged, and the copy is attached afterwards.
void TVaruzIrVect::CommitStore(TIEVObjectStore& scratch, double userScale)
{
    EndTextEditing();
    std::unique_ptr<TIEBitmap> templatePicture;
    if (TIEBitmap* p = fStore.PictureOfSlot(fStore.Template.PictureSlot)) {
        templatePicture = std::make_unique<TIEBitmap>();
        templatePicture->Assign(p);
    }
    fStore.RemoveAllObjects();
    fMaskCache->Clear();
    fStore.Template.PictureSlot = -1;
    fStore.TakeContentFrom(scratch);
    if (templatePicture)
        fStore.AttachPicture(fStore.Template, templatePicture.get());
    fUserScale = userScale;
    // Measurements follow the scale the drawing was made with.
    RecomputeUnitScale();
    Update();
}

// hobjAll and hobjNone both write every object in Z order; a handle that resolves to nothing adds
// no bytes.
void TVaruzIrVect::WriteVectObjectRecord(TStream& stream, int32_t hobj)
{
    if (hobj == hobjTemplate || hobj == hobjNewest)
        return;
    std::vector<uint8_t> out;
    if (hobj == hobjAll || hobj == hobjNone) {
        for (int32_t h : fStore.ZOrder())
            IEWriteObjectRecord(out, *fStore.Resolve(h), h);
    } else if (const TIEVObject* o = fStore.Resolve(hobj)) {
        IEWriteObjectRecord(out, *o, hobj);
    }
    stream.WriteBuffer(out.data(), int64_t(out.size()));
}

void TVaruzIrVect::WriteClipboardBlock(TMemoryStream& stream)
{
    IEWriteClipboardBlock(stream, fStore);
}

// Returns the size of the block, or 0 if the clipboard could not be opened; a later paste can take
// that size as lastSize.
int64_t TVaruzIrVect::CopyObjectsToClipboard()
{
    if (!IEOpenClipboard())
        return 0;
    TMemoryStream block;
    WriteClipboardBlock(block);
    auto* mime = new QMimeData;
    // QByteArray copies the bytes, because block ends with this function; the clipboard then takes
    // ownership of mime.
    mime->setData(kClipboardFormat, QByteArray(static_cast<const char*>(block.Memory()), qsizetype(block.Size())));
    QGuiApplication::clipboard()->setMimeData(mime);
    return block.Size();
}

int64_t TVaruzIrVect::CutObjectsToClipboard()
{
    if (ObjAutoUndo)
        PushVectUndoSnapshot();
    const int64_t size = CopyObjectsToClipboard();
    TAutoUndoOff off(ObjAutoUndo);
    // RemoveObject must also drop the handle from the selection: the loop takes the front anew
    // each time and ends only when none is left.
    while (fStore.SelectedCount() > 0)
        RemoveObject(fStore.Selection().front());
    return size;
}

bool TVaruzIrVect::PasteObjectsFromClipboard(int32_t dx, int32_t dy, int64_t lastSize)
{
    if (!IEOpenClipboard())
        return false;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(kClipboardFormat))
        return false;
    const QByteArray block = mime->data(kClipboardFormat);
    return PasteClipboardBlock(block.constData(), block.size(), dx, dy, lastSize);
}

// The result tells whether size is within 10 bytes of lastSize, not whether anything was pasted. A
// block of 1200 bytes keeps the caller's dx and dy for lastSize 1195; for 1000 both become 10.
bool TVaruzIrVect::PasteClipboardBlock(const void* data, int64_t size, int32_t dx, int32_t dy, int64_t lastSize)
{
    // The block comes from outside: it is read whole before the selection it replaces goes.
    TIEVObjectStore scratch;
    scratch.Template = fStore.Template;
    scratch.ShareBitmaps = fStore.ShareBitmaps;
    // The pasted objects replace the selection.
    const int32_t room = kMaxDrawingObjects - (fStore.ObjectCount() - fStore.SelectedCount());
    // The selection counts as already gone in room: with 50 objects, 5 of them selected, the block
    // may bring the limit less 45.
    const TIEVReadResult result = IEReadClipboardBlock(data, size, scratch, room);
    if (result == TIEVReadResult::TooManyObjects) {
        qCInfo(lcDrawing) << "a clipboard block was not pasted: the drawing would hold more than"
                          << kMaxDrawingObjects << "objects";
        return false;
    }
    if (result != TIEVReadResult::Ok) {
        qCInfo(lcDrawing) << "a clipboard block that is not a drawing was not pasted";
        return false;
    }
    // Taken once the block is accepted, so a refused paste adds no undo entry, and before the
    // removals, so it still holds the selection.
    if (ObjAutoUndo)
        PushVectUndoSnapshot();
    const bool ownCopy = std::llabs(size - lastSize) <= 10;
    if (lastSize > 0 && !ownCopy)
        dx = dy = 10;
    {
        TAutoUndoOff off(ObjAutoUndo);
        while (fStore.SelectedCount() > 0)
            RemoveObject(fStore.Selection().front());
    }
    for (int32_t h : scratch.ZOrder()) {
        TIEVObject record = *scratch.Resolve(h);
        // The slot number belongs to scratch's pictures, not to fStore's; the picture itself is
        // attached below.
        record.PictureSlot = -1;
        const int32_t added = fStore.AddObjectFromRecord(record);
        TIEVObject& o = *fStore.Resolve(added);
        fStore.AttachPicture(o, scratch.PictureOfSlot(scratch.Resolve(h)->PictureSlot));
        o.X1 += dx;
        o.X2 += dx;
        o.Y1 += dy;
        o.Y2 += dy;
        // The tail's point has coordinates of its own and must shift with the corners.
        if (o.Kind == vokEllipse && o.HasTail) {
            o.TailX += dx;
            o.TailY += dy;
        }
        fStore.AddNewToSelection(added);
    }
    Update();
    return ownCopy;
}

// Keeps the whole layer as one stream, oldest snapshot first. Room is made before the append: with
// a limit of 2 and 5 held, four go and the new one makes two.
void TVaruzIrVect::PushVectUndoSnapshot()
{
    TMemoryStream written;
    WriteVectLayerStream(written);
    // Kept at its size: the room that writing grew (a large picture's pre-sizing, the growth
    // steps) would stay held by every snapshot.
    auto snapshot = std::make_unique<TMemoryStream>();
    snapshot->SetCapacity(written.Size());
    snapshot->WriteBuffer(written.Memory(), written.Size());
    const size_t limit = size_t(std::max(ObjUndoLimit, 1));
    while (fUndo.size() >= limit)
        fUndo.erase(fUndo.begin());
    fUndo.push_back(std::move(snapshot));
}
