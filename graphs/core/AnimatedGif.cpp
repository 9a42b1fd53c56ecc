/*
 * Writes a list of pictures as an endlessly looping animated GIF through giflib. Every frame is
 * converted to 32-bit RGB at the first frame's size. Quantise then reduces the frames to at most
 * 256 colours, either all together into one global palette or each into its own local palette.
 * With merging, pixels equal to the previous frame get the transparent index and earlier frames
 * stay on screen; cropping then writes only the box of changed pixels. Any failing step returns
 * false, with a message in `error` when one is given.
 */
#include "graphs/core/AnimatedGif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// The index for unchanged pixels; with merging only 255 colours are made, so no real colour ever
// takes it.
constexpr int kTransparent = 255;

// The result of Quantise: Index runs over the stacked pictures in order, picture by picture and
// row by row; Colours always has 256 entries, and the unused ones stay black.
struct TQuantised {
  std::vector<GifByteType> Index;  // one colour index per pixel
  std::vector<GifColorType> Colours;
};

// Quantises `count` pictures of w x h stacked in one buffer to at most
// `colours` colours.
bool Quantise(const std::vector<const QImage*>& pictures, int w, int h, int colours,
              TQuantised& out) {
  // All pictures together: for example, 3 frames of 100 x 50 give 15000 entries in each channel
  // buffer.
  const std::size_t pixels = static_cast<std::size_t>(w) * h * pictures.size();
  std::vector<GifByteType> r(pixels), g(pixels), b(pixels);
  std::size_t k = 0;
  for (const QImage* p : pictures)
    for (int y = 0; y < h; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(p->constScanLine(y));
      for (int x = 0; x < w; ++x, ++k) {
        r[k] = static_cast<GifByteType>(qRed(line[x]));
        g[k] = static_cast<GifByteType>(qGreen(line[x]));
        b[k] = static_cast<GifByteType>(qBlue(line[x]));
      }
    }
  out.Index.assign(pixels, 0);
  out.Colours.assign(256, GifColorType{0, 0, 0});
  // Few colours: an exact map, no quantisation.
  {
    std::vector<QRgb> palette;
    std::unordered_map<QRgb, GifByteType> slot;
    bool exact = true;
    // The palette is built in order of first appearance. The first pixel whose colour would be one
    // more than `colours` stops this and sends the whole buffer to the quantiser; for example,
    // with 255 allowed, the 256th distinct colour ends the exact map.
    for (std::size_t p = 0; p < pixels && exact; ++p) {
      const QRgb c = qRgb(r[p], g[p], b[p]);
      auto it = slot.find(c);
      if (it == slot.end()) {
        if (static_cast<int>(palette.size()) == colours) {
          exact = false;
          break;
        }
        it = slot.emplace(c, static_cast<GifByteType>(palette.size())).first;
        palette.push_back(c);
      }
      out.Index[p] = it->second;
    }
    if (exact) {
      for (std::size_t k = 0; k < palette.size(); ++k)
        out.Colours[k] = GifColorType{static_cast<GifByteType>(qRed(palette[k])),
                                      static_cast<GifByteType>(qGreen(palette[k])),
                                      static_cast<GifByteType>(qBlue(palette[k]))};
      return true;
    }
  }
  int size = colours;
  // The quantiser addresses its buffers with a plain int.
  if (pixels > static_cast<std::size_t>(1) << 30) return false;
  // The quantiser sees the stacked pictures as one image w wide and h times their count high. It
  // may lower `size`, which is not read afterwards.
  return GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h * pictures.size()),
                           &size, r.data(), g.data(), b.data(), out.Index.data(),
                           out.Colours.data()) == GIF_OK;
}

struct TGifCloser {
  void operator()(GifFileType* f) const {
    int error = 0;
    if (f != nullptr) EGifCloseFile(f, &error);
  }
};

}  // namespace

bool WriteAnimatedGif(const std::filesystem::path& file, const std::vector<QImage>& frames,
                      const TGifOptions& o, std::string* error) {
  const auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (frames.empty() || frames[0].isNull()) return fail("There is no frame to animate.");
  const int w = frames[0].width(), h = frames[0].height();
  std::vector<QImage> rgb;
  for (const QImage& f : frames)
    rgb.push_back(
        (f.size() == frames[0].size() ? f : f.scaled(w, h)).convertToFormat(QImage::Format_RGB32));
  const int colours = o.Merge ? 255 : 256;  // one index kept for transparency
  std::vector<TQuantised> quantised;
  // With one palette, all frames are quantised in a single pass, so a colour gets the same index
  // in every frame. The result is then cut into slices of w x h indices, one per frame.
  if (o.Palette) {
    std::vector<const QImage*> all;
    for (const QImage& f : rgb) all.push_back(&f);
    TQuantised q;
    if (!Quantise(all, w, h, colours, q)) return fail("The frames could not be quantised.");
    const std::size_t n = static_cast<std::size_t>(w) * h;
    for (std::size_t k = 0; k < rgb.size(); ++k) {
      TQuantised one;
      one.Index.assign(q.Index.begin() + k * n, q.Index.begin() + (k + 1) * n);
      one.Colours = q.Colours;
      quantised.push_back(std::move(one));
    }
  } else {
    for (const QImage& f : rgb) {
      TQuantised q;
      if (!Quantise({&f}, w, h, colours, q)) return fail("A frame could not be quantised.");
      quantised.push_back(std::move(q));
    }
  }

  int code = 0;
  // The closer closes the file on every early return below.
  std::unique_ptr<GifFileType, TGifCloser> gif(EGifOpenFileName(file.c_str(), false, &code));
  if (!gif) return fail("Cannot write the file " + file.string() + ": " + GifErrorString(code));
  // True selects GIF89, the version that carries the graphics control and application extensions
  // written below.
  EGifSetGifVersion(gif.get(), true);
  // Without one shared palette, there is no global map and each frame carries its own local map
  // instead.
  ColorMapObject* global = o.Palette ? GifMakeMapObject(256, quantised[0].Colours.data()) : nullptr;
  const bool screenOk = EGifPutScreenDesc(gif.get(), w, h, 8, 0, global) == GIF_OK;
  if (global != nullptr) GifFreeMapObject(global);
  if (!screenOk) return fail("Cannot write the file " + file.string());
  // Endless loop, on the first frame.
  const GifByteType loop[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0") != GIF_OK ||
      EGifPutExtensionBlock(gif.get(), 3, loop) != GIF_OK ||
      EGifPutExtensionTrailer(gif.get()) != GIF_OK)
    return fail("Cannot write the file " + file.string());

  const std::size_t n = static_cast<std::size_t>(w) * h;
  for (std::size_t k = 0; k < rgb.size(); ++k) {
    std::vector<GifByteType> index = quantised[k].Index;
    bool transparent = false;
    // Pixels are compared on the RGB frames, not on their indices. `transparent` is set for every
    // frame after the first, even when no pixel matched.
    if (o.Merge && k > 0) {
      const QRgb* now = reinterpret_cast<const QRgb*>(rgb[k].constBits());
      const QRgb* before = reinterpret_cast<const QRgb*>(rgb[k - 1].constBits());
      for (std::size_t p = 0; p < n; ++p)
        if (now[p] == before[p]) index[p] = kTransparent;
      transparent = true;
    }
    // The box of the visible pixels.
    int left = 0, top = 0, right = w - 1, bottom = h - 1;
    // Without merging nothing is transparent, and the whole frame is written. For example, changes
    // only at (3,2) and (5,4) give left 3, top 2, right 5 and bottom 4: a 3 x 3 box.
    if (o.Crop && transparent) {
      left = w;
      top = h;
      right = -1;
      bottom = -1;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (index[static_cast<std::size_t>(y) * w + x] != kTransparent) {
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
      // That single pixel at (0,0) holds the transparent index, so the picture on screen stays as
      // it was.
      if (right < 0) left = top = right = bottom = 0;  // nothing changed: one pixel
    }
    GraphicsControlBlock gcb{};
    // DISPOSE_DO_NOT leaves each frame on screen, so the transparent pixels of the next frame show
    // it.
    gcb.DisposalMode = o.Merge ? DISPOSE_DO_NOT : DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    // The GIF delay field counts hundredths of a second.
    gcb.DelayTime = o.DelayCs;
    gcb.TransparentColor = transparent ? kTransparent : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const std::size_t len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) != GIF_OK)
      return fail("Cannot write the file " + file.string());
    ColorMapObject* local =
        o.Palette ? nullptr : GifMakeMapObject(256, quantised[k].Colours.data());
    const int fw = right - left + 1, fh = bottom - top + 1;
    const bool imageOk = EGifPutImageDesc(gif.get(), left, top, fw, fh, false, local) == GIF_OK;
    if (local != nullptr) GifFreeMapObject(local);
    if (!imageOk) return fail("Cannot write the file " + file.string());
    // Each row is read from the crop's left edge in the full-width index buffer, fw indices long.
    for (int y = top; y <= bottom; ++y)
      if (EGifPutLine(gif.get(), &index[static_cast<std::size_t>(y) * w + left], fw) != GIF_OK)
        return fail("Cannot write the file " + file.string());
  }
  // The handle is taken out of the unique_ptr so the closer does not close it a second time, and
  // the close's own error can be reported.
  GifFileType* raw = gif.release();
  int closeError = 0;
  if (EGifCloseFile(raw, &closeError) != GIF_OK)
    return fail("Cannot write the file " + file.string() + ": " + GifErrorString(closeError));
  return true;
}
