// The busy cursor over the whole program while a long command runs.
#pragma once

// Shows the wait cursor from its construction until Release() or its
// destruction, whichever comes first, so every way out of a command (an
// error thrown through it included) gives the normal cursor back.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
  // The normal cursor again, before the end of the scope (a fit that starts
  // taking the user's clicks).
  void Release();

 private:
  bool shown_ = false;
};
