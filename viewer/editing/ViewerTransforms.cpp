// Turning and mirroring the shown picture: in memory as one undoable edit, or losslessly on
// disk for JPEG files through the lossless plug-in, and the lossless crop of a JPEG file.
#include "viewer/editing/ViewerTransforms.h"
#include "platform/qt/FileNameBytes.h"
#include "viewer/ShownFileRecord.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/editing/WorkerEdits.h"

#include "viewer/loading/FullSizePause.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "shell/LosslessJpegPlugin.h"
#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"
#include "processing/ImageEditOperation.h"
#include "processing/ImageProcessor.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"
#include "viewer/editing/LosslessJpegGeometry.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

// The eight turns and mirrors of a picture as 2 x 2 matrices on (x right, y down).
using Mat = std::array<int, 4>;
constexpr Mat kIdentity{1, 0, 0, 1};
constexpr Mat kRot90{0, -1, 1, 0};  // clockwise
constexpr Mat kRot180{-1, 0, 0, -1};
constexpr Mat kRot270{0, 1, -1, 0};
constexpr Mat kFlipH{-1, 0, 0, 1};
constexpr Mat kFlipV{1, 0, 0, -1};
constexpr Mat kTranspose{0, 1, 1, 0};
constexpr Mat kTransverse{0, -1, -1, 0};

Mat Multiply(const Mat& a, const Mat& b)
{
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
            a[2] * b[1] + a[3] * b[3]};
}

// How a stored picture with this EXIF orientation is shown.
Mat OrientationMatrix(int32_t orientation)
{
    switch (orientation) {
    case 2: return kFlipH;
    case 3: return kRot180;
    case 4: return kFlipV;
    case 5: return kTranspose;
    case 6: return kRot90;
    case 7: return kTransverse;
    case 8: return kRot270;
    default: return kIdentity;
    }
}

int32_t OperationOf(const Mat& m)
{
    const std::pair<Mat, int32_t> table[] = {{kIdentity, ljNone}, {kRot90, ljRotate90},   {kRot180, ljRotate180},
                                             {kRot270, ljRotate270}, {kFlipH, ljFlipH},  {kFlipV, ljFlipV},
                                             {kTranspose, ljTranspose}, {kTransverse, ljTransverse}};
    for (const auto& [mat, op] : table)
        if (mat == m)
            return op;
    return ljNone;
}

// The edge of the shown picture that the stored picture's edge in direction (sx, sy) becomes.
QString ShownEdge(const Mat& shown, int sx, int sy)
{
    const int dx = shown[0] * sx + shown[1] * sy, dy = shown[2] * sx + shown[3] * sy;
    return dx > 0 ? QStringLiteral("right") : dx < 0 ? QStringLiteral("left") : dy > 0 ? QStringLiteral("bottom")
                                                                                       : QStringLiteral("top");
}

QString TrimQuestion(const QString& name, const TLosslessTrim& trim, int32_t orientation)
{
    const Mat shown = OrientationMatrix(orientation);
    auto loses = [&](int sx, int sy, int32_t pixels) {
        return QStringLiteral("the %1 edge loses %2 %3")
            .arg(ShownEdge(shown, sx, sy))
            .arg(pixels)
            .arg(pixels == 1 ? QStringLiteral("pixel") : QStringLiteral("pixels"));
    };
    QStringList parts;
    if (trim.Right > 0)
        parts << loses(1, 0, trim.Right);
    if (trim.Bottom > 0)
        parts << loses(0, 1, trim.Bottom);
    QString edges = parts.join(QStringLiteral(" and "));
    edges[0] = edges[0].toUpper();
    return QStringLiteral("A lossless turn or flip of \"%1\" cuts off the edge blocks that are not whole.\n\n%2.\n\n"
                          "Do you want to go on?")
        .arg(name, edges);
}

// Why a lossless turn or flip of the file name failed: the read-only advice when the file may
// not be written, else the cause itself.
QString LosslessFailureText(const QString& name, const TLosslessOutcome& outcome, const TLosslessJpegPlugin& plugin)
{
    const QString head = QStringLiteral("Failed to update \"%1.\"\n\n").arg(name);
    switch (outcome.Failure) {
    case TLosslessFailure::ReadOnlyTarget:
        return head + QStringLiteral("It may be a Read-Only image that cannot be modified.\n\nTo remove Read-Only "
                                     "attribute:\n   1:Right click on the image\n   2:Select \"File Properties\" from "
                                     "the popup menu\n   3:Uncheck \"Read Only\" box and click OK button");
    case TLosslessFailure::PluginMissing:
        return head + QStringLiteral("The lossless JPEG plug-in is not installed: %1 was not found.")
                          .arg(plugin.PluginPath());
    case TLosslessFailure::PluginUnusable:
        return head + QStringLiteral("The lossless JPEG plug-in %1 cannot be loaded.").arg(plugin.PluginPath());
    case TLosslessFailure::TransformFailed:
        return head + QStringLiteral("Its JPEG data cannot be turned or flipped without loss: the file may be damaged.");
    case TLosslessFailure::NoMemory:
        return head + QStringLiteral("There is not enough memory.");
    case TLosslessFailure::InUse:
        return head + QStringLiteral("Another program is still using it: try again when it has finished.");
    case TLosslessFailure::WriteFailed:
        return head + QStringLiteral("The changed file cannot be written.") +
               (outcome.SystemError != 0 ? QStringLiteral(" ") + SystemErrorSentence(outcome.SystemError) : QString());
    case TLosslessFailure::SourceUnreadable:
    case TLosslessFailure::None:
        break;
    }
    return head + QStringLiteral("The file cannot be read.");
}

using frameutil::WaitCursorScope;

}  // namespace

int32_t LosslessOperationFor(const QString& code, int32_t orientation)
{
    Mat user = kIdentity;
    if (code == QLatin1String("L"))
        user = kRot270;
    else if (code == QLatin1String("R"))
        user = kRot90;
    else if (code == QLatin1String("H"))
        user = kFlipH;
    else if (code == QLatin1String("V"))
        user = kFlipV;
    else
        return -1;
    // The file is shown already turned by its orientation, and the result's orientation is
    // reset: the stored pixels must take both steps, mirrored orientations included.
    return OperationOf(Multiply(user, OrientationMatrix(orientation)));
}

QRect AlignCropToMcu(const QRect& rect, int32_t width, int32_t height, int32_t orientation, int32_t blockWidth,
                     int32_t blockHeight)
{
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    const int W = width, H = height;
    int sl = l, st = t, sr = r, sb = b, sw = W, sh = H;
    switch (orientation) {
    case 2: sl = W - 1 - r; sr = W - 1 - l; break;
    case 3: sl = W - 1 - r; st = H - 1 - b; sr = W - 1 - l; sb = H - 1 - t; break;
    case 4: st = H - 1 - b; sb = H - 1 - t; break;
    case 5: sl = H - 1 - b; st = W - 1 - r; sr = H - 1 - t; sb = W - 1 - l; sw = H; sh = W; break;
    case 6: sl = t; st = W - 1 - r; sr = b; sb = W - 1 - l; sw = H; sh = W; break;
    case 7: sl = t; st = l; sr = b; sb = r; sw = H; sh = W; break;
    case 8: sl = H - 1 - b; st = l; sr = H - 1 - t; sb = r; sw = H; sh = W; break;
    default: break;
    }
    // Rounding the start to the nearest block and keeping the size would cut as many rows or
    // columns off the far edge as the start moved back; the start goes back and the end stays.
    auto align = [](int s, int e, int size, int block, int& outS, int& outE) {
        block = std::max(block, 1);
        outS = std::clamp(s, 0, std::max(size - 1, 0)) / block * block;
        outE = std::clamp(e, outS, std::max(size - 1, outS));
    };
    int x0, x1, y0, y1;
    align(sl, sr, sw, blockWidth, x0, x1);
    align(st, sb, sh, blockHeight, y0, y1);
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

TTransformResult TViewerTransforms::RotateFlipImage(const QString& code)
{
    using TKind = TTransformResult::TKind;
    using TResult = TImageEditOperation::TResult;
    if (view_->IsEmpty())
        return {TKind::Skipped, QString()};
    hooks_.showProcessingPanel(true);
    view_->InvalidateZoomCache();
    // One step of the whole picture, captioned as the component captions its own turns.
    const bool left = code == QLatin1String("L"), right = code == QLatin1String("R");
    const QString caption = left ? QStringLiteral("Rotate 90") : right ? QStringLiteral("Rotate -90") : QStringLiteral("Flip");
    const auto change = [left, right, horizontal = code == QLatin1String("H")](TVaruzIrProc& proc) {
        const uint32_t white = 0x00FFFFFF;
        const bool done = left ? proc.Rotate(90, true, 0, white)
                          : right ? proc.Rotate(-90, true, 0, white)
                                  : proc.Flip(horizontal ? 0 : 1);
        return done ? TImageEditOperation::TChange::Done : TImageEditOperation::TChange::Failed;
    };
    // A turn of a large picture takes a while: the window answers meanwhile.
    if (worker_.Applies()) {
        worker_.Run(caption, change, [this](TResult result) { EndTurn(result); });
        return {TKind::Started, QString()};
    }
    view_->LockPaint();
    TResult result = TResult::Failed;
    // Caught here, not by the key or menu handler: the paint lock and the panel must be undone.
    GuardHandler(lcViewer(), "RotateFlipImage",
                 [&] { result = TImageEditOperation(undo_, caption).Run([&] { return change(undo_); }); });
    view_->UnlockPaint();
    return EndTurn(result);
}

TTransformResult TViewerTransforms::EndTurn(TImageEditOperation::TResult result)
{
    using TResult = TImageEditOperation::TResult;
    const bool done = result == TResult::Done;
    if (done)
        GuardHandler(lcViewer(), "RotateFlipImage", [&] {
            const int32_t best = settings_.BestFitWhenOpen;
            if (best == 0)
                hooks_.resetViewToActualSize();
            else if (best == 1 || best == 2)
                hooks_.applyBestFit();
        });
    hooks_.showProcessingPanel(false);
    hooks_.refreshAfterEdit();  // a quarter turn swaps the size in the status line
    if (done)
        return {};
    // Unchanged: the window went to another picture meanwhile, and the turn with the picture.
    if (result == TResult::Unchanged)
        return {TTransformResult::TKind::Skipped, QString()};
    const TTransformResult failed{TTransformResult::TKind::Failed,
                                  QStringLiteral("Failed to turn or flip the picture: there is not enough memory.")};
    hooks_.askUser(failed.Message, mtError, mbOK);
    return failed;
}

struct TViewerTransforms::TLosslessJob {
    QString file;
    int32_t op = 0;
    int32_t trimEdges = 0;
    std::function<void(const TTransformResult&)> done;
    // Set when the window closes: the waits for the file end.
    std::atomic<bool> stop{false};
    // Written by the worker before finished is set.
    TLosslessOutcome outcome;
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;  // under mutex
};

TViewerTransforms::TViewerTransforms(TVaruzIrView* view, const TShownFileRecord& shown, TVaruzIrProc& undo,
                                     TWorkerEdits& worker, TViewerPrefetch& prefetch, TViewerEdits& edits,
                                     const TProgramSettings& settings, TViewerTransformsHooks hooks)
    : view_(view), shown_(shown), undo_(undo), worker_(worker), prefetch_(prefetch), edits_(edits), settings_(settings),
      hooks_(std::move(hooks)), context_(std::make_unique<QObject>()), pool_(new QThreadPool(context_.get()))
{
    pool_->setMaxThreadCount(1);
}

TViewerTransforms::~TViewerTransforms()
{
    waiting_.clear();
    afterLossless_.clear();
    if (running_)
        running_->stop = true;
    // The file is replaced whole or not at all: a turn that is writing it is let finish.
    WaitHandedOff(*pool_);
}

TTransformResult TViewerTransforms::ApplyLosslessJpegTransform(const QString& fileName, const QString& code,
                                                               std::function<void(const TTransformResult&)> done)
{
    TLosslessCommand command{fileName, code, std::move(done)};
    // One turn at a time, each on the file as the one before left it.
    if (running_) {
        waiting_.push_back(std::move(command));
        return {TTransformResult::TKind::Started, QString()};
    }
    return StartLossless(std::move(command));
}

TTransformResult TViewerTransforms::StartLossless(TLosslessCommand command)
{
    using TKind = TTransformResult::TKind;
    const QString& fileName = command.file;
    const auto answer = [&command](const TTransformResult& result) {
        if (command.done)
            command.done(result);
        return result;
    };
    const TTransformResult skipped{TKind::Skipped, QString()}, declined{TKind::Declined, QString()};
    if (!WideFileExistsNoDir(fileName))
        return answer(skipped);
    // The probe reports a file it cannot read by Aborting.
    TVaruzIrIO probe;
    probe.ParamsFromFile(FileSystemPath(fileName));
    if (probe.Aborting || probe.Params().FILETYPE != 3)
        return answer(skipped);
    const int32_t orientation = probe.Params().EXIF_ORIENTATION;
    const int32_t shownOrientation = settings_.AutoOrientation ? orientation : 1;
    const int32_t op = LosslessOperationFor(command.code, shownOrientation);
    if (op < 0)
        return answer(skipped);
    // Off its block grid, the picture either loses its partial edge blocks or comes out shifted
    // with foreign pixels along an edge: the user is told what is lost and decides.
    int32_t trimEdges = 0;
    TJpegBlockGrid grid;
    if (TLosslessJpegPlugin::ReadBlockGrid(fileName, grid)) {
        const TLosslessTrim trim = TLosslessJpegPlugin::TrimOf(op, grid);
        if (trim.Any()) {
            // In the way of the turn asked for: Yes cuts the edges off the file for good.
            const TAskedInTheWay inTheWay;
            if (hooks_.askUser(TrimQuestion(ShownFileName(QFileInfo(fileName).fileName()), trim, shownOrientation), mtConfirmation,
                        mbYes | mbNo) != mrYes)
                return answer(declined);
            trimEdges = ljTrimEdges;
        }
    }
    // Showing the file again drops the edits of the picture: the user decides first, and the
    // answer holds for the edits made so far (saved, or to be dropped).
    if (fileName == shown_.CurrentFile) {
        // Saved first, the file is turned once it has been written.
        if (!edits_.QuerySaveChanges([this, file = command.file, code = command.code] {
                ApplyLosslessJpegTransform(file, code);
            }))
            return answer(declined);
        undo_.ClearAllUndo();
        undo_.ClearAllRedo();
        edits_.UpdateUndoRedoMenus();
    }
    auto job = std::make_shared<TLosslessJob>();
    job->file = fileName;
    job->op = op;
    job->trimEdges = trimEdges;
    job->done = std::move(command.done);
    running_ = job;
    hooks_.showProcessingPanel(true);
    // Each turn pauses the read anew, so that a picture shown since the turn before waits too;
    // the turn before lets go of its pause only then, and the last ends once no turn runs.
    turnPause_ = std::make_unique<TFullSizePause>(prefetch_, true, 50);
    // Reading, turning and writing the file (flushed to the disk) can take long on a busy
    // machine: the window goes on meanwhile.
    StartHandedOff(*pool_, [job, this, context = context_.get()] {
        GuardThread(lcViewer(), "lossless transform", [&] {
            // The date is the one the file has once another program has let go of it.
            if (!WaitWhileFileInUse(job->file, false, &job->stop)) {
                job->outcome.Failure = TLosslessFailure::InUse;
                return;
            }
            // A little later than before: the file counts as changed, but keeps its place in a
            // list sorted by date.
            const TDateTime time = GetFileDateLocal(job->file) + 0.00003;
            job->outcome = LosslessJpegPlugin().Transform(job->file, job->file, job->op, job->trimEdges, 0, 0, 0, 0,
                                                          0, &job->stop);
            if (job->outcome.Done)
                SetFileDateLocal(job->file, time);
        });
        {
            std::lock_guard lock(job->mutex);
            job->finished = true;
        }
        job->changed.notify_all();
        PostHandedOff(context, [this, job] { FinishLossless(job); });
    });
    return {TKind::Started, QString()};
}

void TViewerTransforms::FinishLossless(const std::shared_ptr<TLosslessJob>& job)
{
    using TKind = TTransformResult::TKind;
    if (job != running_)
        return;  // taken already
    running_.reset();
    TTransformResult result;
    GuardHandler(lcViewer(), "ApplyLosslessJpegTransform", [&] {
        if (job->outcome.Done) {
            if (prefetch_.CachedNextFile() == job->file)
                prefetch_.ClearViewerCaches();
            // Edits made while the file was turned are asked about before they go.
            const auto showTurned = [this, file = job->file] {
                if (file == shown_.CurrentFile)
                    hooks_.showImageFile(file);
            };
            if (job->file == shown_.CurrentFile && (!edits_.HasUnsavedEdits() || edits_.QuerySaveChanges(showTurned)))
                showTurned();
        } else {
            const TLosslessJpegPlugin& plugin = LosslessJpegPlugin();
            result = {TKind::Failed, LosslessFailureText(ShownFileName(QFileInfo(job->file).fileName()), job->outcome, plugin)};
            hooks_.askUser(result.Message, mtInformation, mbOK);
        }
        if (job->done)
            job->done(result);
    });
    while (!running_ && !waiting_.empty()) {
        TLosslessCommand next = std::move(waiting_.front());
        waiting_.pop_front();
        StartLossless(std::move(next));
    }
    if (running_)
        return;
    hooks_.showProcessingPanel(false);
    turnPause_.reset();
    if (hooks_.host())
        hooks_.host()->RestoreFPUControlWord();
    std::deque<std::function<void()>> after;
    after.swap(afterLossless_);
    for (const std::function<void()>& then : after)
        then();
}

bool TViewerTransforms::LosslessPendingFor(const QString& file) const
{
    if (file.isEmpty() || !running_)
        return false;
    return running_->file == file ||
           std::any_of(waiting_.begin(), waiting_.end(), [&](const TLosslessCommand& c) { return c.file == file; });
}

void TViewerTransforms::WhenLosslessDone(std::function<void()> then)
{
    if (running_)
        afterLossless_.push_back(std::move(then));
    else
        then();
}

void TViewerTransforms::FinishLosslessTransforms()
{
    while (const std::shared_ptr<TLosslessJob> job = running_) {
        {
            std::unique_lock lock(job->mutex);
            job->changed.wait(lock, [&] { return job->finished; });
        }
        FinishLossless(job);
    }
}

bool TViewerTransforms::SaveImageWithParams(const QString& source, const QString& target, const QRect& cropRect,
                                            int32_t imageWidth, int32_t imageHeight, int32_t orientation,
                                            double printWidth, double printHeight, bool keepDate, bool showWait,
                                            int32_t turns)
{
    std::unique_ptr<WaitCursorScope> cursor;
    if (showWait)
        cursor = std::make_unique<WaitCursorScope>();
    // A turn of the file asked for before is done first, and shown.
    FinishLosslessTransforms();
    // Without a readable frame header the crop starts on the largest common block; the plug-in
    // moves it back further where the file's blocks are larger.
    TJpegBlockGrid grid;
    if (!TLosslessJpegPlugin::ReadBlockGrid(source, grid))
        grid.BlockWidth = grid.BlockHeight = 16;
    const QRect stored = AlignCropToMcu(cropRect, imageWidth, imageHeight, orientation, grid.BlockWidth,
                                        grid.BlockHeight);
    const int32_t w = stored.width(), h = stored.height();
    // The resolution is that of the rectangle asked for, printed at the asked size: the
    // pixels the block grid adds lie outside it.
    const bool turned = orientation >= 5 && orientation <= 8;
    int32_t dpi = 0;
    if (printWidth > 0 && printHeight > 0)
        dpi = int32_t(std::nearbyint((turned ? cropRect.height() : cropRect.width()) / (turned ? printHeight : printWidth)));
    const bool rotate = turns > 0 && settings_.AutoOrientation;
    // The crop board goes on with the file written, so the crop waits for it here; a loop run
    // meanwhile would run whatever else waits in the queue (a switch, a step) inside the crop.
    bool done = false;
    GuardHandler(lcViewer(), "SaveImageWithParams", [&] {
        WaitWhileFileLocked(source);
        const TDateTime time = keepDate ? GetFileDateLocal(source) : 0;
        // The plug-in answers false for any failure, thrown ones included.
        done = LosslessJpegPlugin().Transform(source, target, ljCrop, w, h, stored.left(), stored.top(), dpi, dpi).Done;
        if (done && rotate && WideFileExistsNoDir(target))
            LosslessJpegPlugin().LosslessRotateByExif(target, turns);
        if (keepDate && WideFileExistsNoDir(target))
            SetFileDateLocal(target, time);
    });
    return done;
}
