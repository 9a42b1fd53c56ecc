// Animated GIF files made from a series of pictures with giflib: every frame
// quantised to 256 colours (one global colour map for all frames, or one per
// frame), an endless loop ("NETSCAPE2.0", loop count 0) on the first frame and
// a delay on every frame; optionally the pixels equal to the previous frame
// made transparent ("merge", frames left in place) and each frame cut to the
// box of its visible pixels ("crop"). The composited frames never change.
#pragma once

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

struct TGifOptions {
  bool Palette = false;  // one global colour map
  bool Merge = false;    // pixels equal to the previous frame transparent
  bool Crop = false;     // each frame cut to its visible pixels
  int DelayCs = 30;      // hundredths of a second per frame
};

// Writes the frames (all of the first frame's size; others are scaled to it)
// to `file`. False with the reason in `error` when there is no frame or the
// file cannot be written.
bool WriteAnimatedGif(const std::filesystem::path& file, const std::vector<QImage>& frames,
                      const TGifOptions& options, std::string* error = nullptr);
