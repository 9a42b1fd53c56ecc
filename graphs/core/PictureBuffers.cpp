/*
 * Keeps one process-wide registry of graph pictures (a current picture plus saved buffers held in
 * ascending, unique number order) and exports a buffer as BMP or SVG. Store stamps a drawing with
 * a running counter, makes a copy current and registers it; MakeCurrent copies a saved buffer back
 * into current_. The SVG export and Picture prefer the replay function to the screen image, so a
 * scaled metafile is drawn again, not enlarged.
 */
#include "graphs/core/PictureBuffers.h"

#include <QFile>
#include <QPainter>
#include <QSvgGenerator>
#include <filesystem>

QPicture TPictureBuffer::Picture() const {
  QPicture picture;
  QPainter p(&picture);
  // A replay function takes precedence over the stored image; with neither, the picture is empty.
  if (Replay) {
    Replay(p);
  } else if (!Image.isNull()) {
    p.drawImage(0, 0, Image);
  }
  p.end();
  return picture;
}

std::vector<TPictureBuffer> TPictureBuffers::List() const {
  std::vector<TPictureBuffer> list;
  // Entry 0 is always present, as a default buffer before any drawing.
  list.push_back(current_);
  list.insert(list.end(), saved_.begin(), saved_.end());
  return list;
}

void TPictureBuffers::Register(TPictureBuffer buffer) {
  for (TPictureBuffer& b : saved_)
    if (b.Number == buffer.Number) {
      b = std::move(buffer);
      return;
    }
  // Inserting before the first larger number keeps saved_ ascending: numbers 1 and 3 plus 2 give
  // 1, 2, 3.
  auto it = saved_.begin();
  while (it != saved_.end() && it->Number < buffer.Number) ++it;
  saved_.insert(it, std::move(buffer));
}

void TPictureBuffers::Store(TPictureBuffer buffer) {
  // Pre-increment numbers drawings from 1; Clear leaves counter_ alone, so counters keep rising.
  buffer.Counter = ++counter_;
  // Copied here because Register consumes the moved buffer; current_ does not follow later
  // replacements in saved_.
  current_ = buffer;
  Register(std::move(buffer));
}

bool TPictureBuffers::MakeCurrent(int number) {
  for (const TPictureBuffer& b : saved_)
    if (b.Number == number) {
      current_ = b;
      return true;
    }
  return false;
}

void TPictureBuffers::DropSaved() { saved_.clear(); }

void TPictureBuffers::Clear() {
  saved_.clear();
  current_ = TPictureBuffer{};
}

TPictureBuffers& PictureBuffers() {
  static TPictureBuffers buffers;
  return buffers;
}

bool SavePictureBitmap(const TPictureBuffer& b, const std::string& file) {
  if (b.Image.isNull()) return false;
  return b.Image.save(QString::fromStdString(file), "BMP") && std::filesystem::exists(file) &&
         std::filesystem::file_size(file) > 0;
}

bool SavePictureMetafile(const TPictureBuffer& b, const std::string& file, int factor) {
  if (b.Size.isEmpty() || (!b.Replay && b.Image.isNull())) return false;
  factor = std::max(1, factor);
  QSvgGenerator svg;
  svg.setFileName(QString::fromStdString(file));
  // Factor 2 on a 400x300 picture gives an 800x600 canvas; the painter's scale lets the replay
  // draw in its own 400x300 coordinates.
  svg.setSize(b.Size * factor);
  svg.setViewBox(QRect(QPoint(0, 0), b.Size * factor));
  svg.setTitle("Graph");
  svg.setResolution(96);  // its nominal size is the picture's pixels at 96 dpi
  QPainter p;
  if (!p.begin(&svg)) return false;
  p.scale(factor, factor);
  if (b.Replay) {
    b.Replay(p);
  } else {
    p.drawImage(0, 0, b.Image);
  }
  p.end();
  // Success is judged by a non-empty file on disk.
  return std::filesystem::exists(file) && std::filesystem::file_size(file) > 0;
}

namespace {

std::string WithExtension(const std::string& answer, const char* extension) {
  std::filesystem::path path(answer);
  path.replace_extension(extension);
  return path.string();
}

}  // namespace

std::string BitmapFileName(const std::string& answer) { return WithExtension(answer, ".bmp"); }
std::string MetafileFileName(const std::string& answer) { return WithExtension(answer, ".svg"); }

std::string BufferCaption(const TPictureBuffer& entry, int k, const std::string& activeForm) {
  std::string text = k == 0 ? "--" : std::to_string(entry.Number);
  text += " {" + std::to_string(entry.Counter) + "} " + std::to_string(entry.Size.width()) + "x" +
          std::to_string(entry.Size.height());
  if (entry.CVM) {
    text += " CVM";
  } else if (entry.BMP) {
    text += " BMP";
  } else if (entry.B4D) {
    text += " B4D";
  } else if (entry.STR) {
    text += " STR";
  }
  const bool own = !activeForm.empty() && entry.Owner == activeForm;
  return (own ? std::string("\xE2\x80\xA2 ") : std::string("   ")) + text;
}
