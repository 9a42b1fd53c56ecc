// The end of a forked test child: runs its work, writes the text it returns
// (or the exception it threw) to the parent's pipe and ends the child.
#pragma once

#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

[[noreturn]] inline void ReportFromChild(int fd, const std::function<std::string()>& work) {
  std::string text;
  try {
    text = work();
  } catch (const std::exception& e) {
    text = std::string("exception: ") + e.what();
  } catch (...) {
    text = "unknown exception";
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) _exit(3);
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  _exit(0);
}
