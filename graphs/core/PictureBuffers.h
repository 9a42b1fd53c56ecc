// The registry of the graph pictures that the print and copy dialog exports:
// entry 0 is the current picture (the last drawing, or a saved buffer made
// current), the entries after it the saved buffers by number. The contour
// window saves its surface view as buffer 1 and its contour view as buffer 2
// at each drawing, and drops the saved buffers when it switches pages.
// A buffer keeps the screen image and a way to replay the drawing, so that
// metafiles and high-resolution prints are drawn again rather than scaled.
#pragma once

#include <QImage>
#include <QPicture>
#include <QSize>
#include <functional>
#include <string>
#include <vector>

class QPainter;

struct TPictureBuffer {
  int Number = 0;
  int Counter = 0;  // the drawing counter when the picture was made
  QSize Size;
  bool CVM = false, BMP = false, B4D = false, STR = false;
  std::string Owner;  // object name of the form that drew it
  QImage Image;
  // Draws the picture again at its own size onto a painter (may be empty).
  std::function<void(QPainter&)> Replay;

  // The drawing as a QPicture (the image when there is nothing to replay).
  QPicture Picture() const;
};

class TPictureBuffers {
 public:
  // Entry 0 (the current picture, empty before any drawing), then the saved
  // buffers in ascending number.
  std::vector<TPictureBuffer> List() const;
  // Saves a drawing under its number (replacing one of that number) and
  // makes it the current picture. The counter is set here.
  void Store(TPictureBuffer buffer);
  // Registers a saved buffer without making it current.
  void Register(TPictureBuffer buffer);
  // Makes the saved buffer of that number current; false (nothing changes)
  // when there is none.
  bool MakeCurrent(int number);
  // Drops every saved buffer; the current picture stays.
  void DropSaved();
  const TPictureBuffer& Current() const { return current_; }
  void Clear();

 private:
  TPictureBuffer current_;
  std::vector<TPictureBuffer> saved_;
  int counter_ = 0;
};

TPictureBuffers& PictureBuffers();

// Saves a picture as a BMP file; false when nothing could be written.
bool SavePictureBitmap(const TPictureBuffer& b, const std::string& file);
// Saves a picture as an SVG file drawn at `factor` times its size (1, 2 or
// 4); false when nothing could be written.
bool SavePictureMetafile(const TPictureBuffer& b, const std::string& file, int factor);
// The file name of an export: the extension replaced by ".bmp" or ".svg".
std::string BitmapFileName(const std::string& answer);
std::string MetafileFileName(const std::string& answer);

// The text of entry `k` of a buffer list in the dialog's chooser: number
// ("--" for entry 0), " {counter} ", width "x" height and the first kind flag
// set; prefixed with a bullet and a blank when the owner is `activeForm`,
// else with three blanks.
std::string BufferCaption(const TPictureBuffer& entry, int k, const std::string& activeForm);
