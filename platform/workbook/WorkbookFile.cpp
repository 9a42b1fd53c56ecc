// Workbook files: the BIFF8 stream inside an OLE2 compound file, read and
// written through libgsf.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>

#include "platform/workbook/Workbook.h"

namespace workbook {

namespace {

// ReadStream and WriteCompoundFile both call this before any libgsf work; call_once runs it a
// single time even across threads.
void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] { gsf_init(); });
}

// Owns one GObject reference.
template <typename T>
class Ref {
 public:
  // Takes over a reference the caller already holds, adding none; copying is deleted so each
  // reference is released exactly once.
  explicit Ref(T* p = nullptr) : p_(p) {}
  ~Ref() {
    if (p_) g_object_unref(p_);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_;
};

std::string TakeError(GError* err, const char* fallback) {
  // A null error gives the fallback; otherwise the message is copied before the error is freed.
  if (!err) return fallback;
  std::string text = err->message ? err->message : fallback;
  g_error_free(err);
  return text;
}

std::string OutputError(GsfOutput* out, const char* fallback) {
  const GError* err = gsf_output_error(out);
  return err && err->message ? err->message : fallback;
}

std::string Quoted(const std::filesystem::path& p) {
  std::string q(1, '"');
  q.append(p.string()).push_back('"');
  return q;
}

std::string ReadStream(const std::filesystem::path& file) {
  InitGsf();
  GError* err = nullptr;
  Ref<GsfInput> input(gsf_input_stdio_new(file.c_str(), &err));
  if (!input) throw EWorkbookError(TakeError(err, "the file cannot be opened"));
  Ref<GsfInfile> ole(gsf_infile_msole_new(input.get(), &err));
  if (!ole)
    throw EWorkbookError("It is not an Excel 97-2003 workbook (" +
                         TakeError(err, "no compound document") + ")");
  // Stream names are compared without regard to case, as the container does.
  GsfInput* found = nullptr;
  // Workbook is looked for among all children before Book; once found is set, the inner loop
  // condition ends every further search.
  for (const char* wanted : {"Workbook", "Book"}) {
    for (int i = 0; i < gsf_infile_num_children(ole.get()) && !found; ++i) {
      const char* name = gsf_infile_name_by_index(ole.get(), i);
      if (name && g_ascii_strcasecmp(name, wanted) == 0)
        found = gsf_infile_child_by_index(ole.get(), i);
    }
  }
  if (!found) throw EWorkbookError("It is not an Excel 97-2003 workbook (no workbook stream)");
  // stream now owns the child reference and releases it on every exit, the throws below included.
  Ref<GsfInput> stream(found);
  const gsf_off_t size = gsf_input_size(stream.get());
  // The declared stream size is checked against the whole file before it sizes the buffer, so a
  // damaged header cannot ask for more memory than the file could fill.
  if (size < 0 || size > gsf_input_size(input.get()))
    throw EWorkbookError("The workbook is damaged: its stream is larger than the file");
  std::string bytes(std::size_t(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A 150000-byte stream is read as 65536, 65536 and 18928 bytes.
    const std::size_t step = std::min<std::size_t>(bytes.size() - done, 1 << 16);
    if (!gsf_input_read(stream.get(), step, reinterpret_cast<guint8*>(bytes.data() + done)))
      throw EWorkbookError("The workbook is damaged: its stream cannot be read to the end");
    done += step;
  }
  return bytes;
}

// Writes the compound file with one "Workbook" stream to `file`.
void WriteCompoundFile(const std::filesystem::path& file, const std::string& stream) {
  InitGsf();
  GError* err = nullptr;
  Ref<GsfOutput> sink(gsf_output_stdio_new(file.c_str(), &err));
  if (!sink) throw EWorkbookError(TakeError(err, "the file cannot be created"));
  // ole writes into sink; the outputs are closed child first, then ole, then sink.
  Ref<GsfOutfile> ole(gsf_outfile_msole_new(sink.get()));
  if (!ole) throw EWorkbookError("the compound file cannot be started");
  Ref<GsfOutput> child(gsf_outfile_new_child(ole.get(), "Workbook", FALSE));
  if (!child)
    throw EWorkbookError(OutputError(GSF_OUTPUT(ole.get()), "the stream cannot be added"));
  bool ok =
      gsf_output_write(child.get(), stream.size(), reinterpret_cast<const guint8*>(stream.data()));
  // The first problem seen is kept, yet every close is still attempted so the container is
  // finished.
  std::string problem = ok ? "" : OutputError(child.get(), "writing failed");
  ok = gsf_output_close(child.get()) && ok;
  if (problem.empty() && !ok) problem = OutputError(child.get(), "writing failed");
  const bool oleClosed = gsf_output_close(GSF_OUTPUT(ole.get()));
  if (problem.empty() && !oleClosed) problem = OutputError(GSF_OUTPUT(ole.get()), "writing failed");
  // Closing ole may already have closed sink; it is closed here only while still open.
  if (!gsf_output_is_closed(sink.get()) && !gsf_output_close(sink.get()) && problem.empty())
    problem = OutputError(sink.get(), "writing failed");
  if (!problem.empty()) throw EWorkbookError(problem);
}

}  // namespace

Workbook ReadWorkbook(const std::filesystem::path& file) {
  try {
    // Every error from reading or parsing gets the quoted file name in front of its reason.
    return ParseWorkbookStream(ReadStream(file));
  } catch (const EWorkbookError& e) {
    throw EWorkbookError("Cannot read the workbook " + Quoted(file) + ". " + e.what());
  }
}

void WriteWorkbook(const Workbook& book, const std::filesystem::path& file) {
  const std::string stream = WorkbookStream(book);  // raises before anything is written

  static std::atomic<unsigned> counter{0};
  // The temporary name, in the same folder, is a dot, the file name, .tmp-, the process id and a
  // counter: book.xls written first by process 4321 becomes .book.xls.tmp-4321-0; the atomic
  // counter keeps concurrent writes apart.
  std::filesystem::path temp = file;
  std::string tempName(1, '.');
  tempName.append(file.filename().string()).append(".tmp-").append(std::to_string(getpid()));
  tempName.append("-").append(std::to_string(counter++));
  temp.replace_filename(tempName);
  std::error_code ec;
  try {
    WriteCompoundFile(temp, stream);
  } catch (const EWorkbookError& e) {
    // The partial file is removed; a failure to remove it is ignored through ec.
    std::filesystem::remove(temp, ec);
    throw EWorkbookError("Cannot write the workbook " + Quoted(file) + ": " + e.what());
  }
  // An existing file is replaced only by a complete one; if renaming fails, the temporary file is
  // removed and the old file stays.
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw EWorkbookError("Cannot write the workbook " + Quoted(file) + ": " + ec.message());
  }
}

}  // namespace workbook
