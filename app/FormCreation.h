// Creating a window the way start-up and the frame's New menu do: the form is
// constructed (its design values), then its creation handler FormCreate runs
// when it has one. An error escaping either step is shown in the standard
// error box and start-up goes on: a failed construction gives no window
// (nullptr), a failed creation handler leaves the window as far as it got.
// CreatePreparedForm runs `prepare` on the constructed form before its
// creation handler.
#pragma once

#include <utility>

#include "platform/qt/VeltraneApplication.h"

template <class TForm, class Prepare, class... Args>
TForm* CreatePreparedForm(Prepare&& prepare, Args&&... args) {
  TForm* form = nullptr;
  if (!RunGuarded([&] { form = new TForm(std::forward<Args>(args)...); })) return nullptr;
  prepare(form);
  if constexpr (requires(TForm & f) { f.FormCreate(); }) {
    RunGuarded([form] { form->FormCreate(); });
  }
  return form;
}

template <class TForm, class... Args>
TForm* CreateForm(Args&&... args) {
  return CreatePreparedForm<TForm>([](TForm*) {}, std::forward<Args>(args)...);
}
