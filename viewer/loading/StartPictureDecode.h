// The JPEG picture named on the command line, decoded on a worker thread while the program
// builds its window, so that the first picture shows as soon as the viewer asks for it.
//
// The worker runs only the part of a load that takes the time, the plug-in decoder's rows, at
// the scale the viewer's first load will ask for (found by the viewer's rule with the view's
// size guessed from the window's placement). The viewer's first load then runs as always and
// takes those rows in place of decoding them when the file is unchanged and the load asks the
// decoder for the same rows; everything else of the load is its own.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

class TIEBitmap;
class TVaruzIrIO;
class TProgramSettings;

// The scale at which the viewer first decodes a JPEG whose full size is ow x oh (JPEG_SCALE: 1
// full, 2 a half, 3 a quarter), for a view of vw x vh on a monitor of mw x mh.
struct TJpegOpenScaleInput {
    int32_t ow = 0, oh = 0;
    int32_t vw = 0, vh = 0;
    int32_t mw = 0, mh = 0;
    bool slideShow = false;
    bool fullScreen = false;
    bool cropBoard = false;
    int32_t bestFitWhenOpen = 1;
    bool smoothView = true;
};
int32_t JpegOpenScale(const TJpegOpenScaleInput& in);

class TStartPictureDecode {
public:
    TStartPictureDecode();
    ~TStartPictureDecode();  // stops and joins the worker
    TStartPictureDecode(const TStartPictureDecode&) = delete;
    TStartPictureDecode& operator=(const TStartPictureDecode&) = delete;

    // Starts the worker for the file path (absolute) as the first load of a viewer with these
    // settings, for a view of about viewW x viewH on a monitor of monW x monH, in full screen
    // or not. The plug-in decoder is loaded before.
    void Start(const QString& path, const TProgramSettings& settings, int32_t viewW, int32_t viewH, int32_t monW,
               int32_t monH, bool fullScreen);

    // Whether Start was given this file (absolute) and what decides the scale the worker reads at.
    bool ReadsFor(const QString& path, const TProgramSettings& settings, int32_t viewW, int32_t viewH, int32_t monW,
                  int32_t monH, bool fullScreen) const;

    // The stored size the worker read from file's header (a JPEG), waiting for the worker; false
    // when it read another file or none, and the header must be read again.
    bool StoredSizeOf(const std::filesystem::path& file, int32_t& width, int32_t& height);

    // io's load of file as the file type its caller found (io->LoadFromFileFormat), offered the
    // worker's rows when the worker read this file as it still is. True when the load took them.
    bool Load(TVaruzIrIO& io, const std::filesystem::path& file, int32_t fileType);

private:
    void Run();

    std::filesystem::path file_;
    int32_t viewW_ = 0, viewH_ = 0, monW_ = 0, monH_ = 0;
    int32_t bestFitWhenOpen_ = 1;
    bool smoothView_ = true;
    bool fullScreen_ = false;

    struct TState;
    std::unique_ptr<TState> state_;  // the rows and the file's state when they were read
    std::atomic<bool> abort_{false};
    std::thread worker_;
};
