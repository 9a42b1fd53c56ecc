// A dialog service that answers as the desktop file dialogs do: a save
// dialog adds the extension of its filter's first plain pattern ("*.2D") to a
// name typed without one. It records every dialog's caption and filter.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/qt/QtServices.h"

class DesktopLikeDialogService : public IDialogService {
 public:
  bool OpenFile(const std::string& caption, const std::string& filter, std::string& file) override {
    return Answer(false, caption, filter, file);
  }
  bool SaveFile(const std::string& caption, const std::string& filter, std::string& file,
                ReplaceQuestion question) override {
    replaceQuestions.push_back(question);
    return Answer(true, caption, filter, file);
  }
  bool InputText(const std::string& caption, const std::string&, std::string&) override {
    captions.push_back(caption);
    filters.emplace_back();
    return false;
  }
  std::vector<std::string> files;  // the names typed, front first; empty = cancel
  std::vector<std::string> captions, filters;
  std::vector<ReplaceQuestion> replaceQuestions;  // each save dialog's

 private:
  bool Answer(bool save, const std::string& caption, const std::string& filter, std::string& file) {
    captions.push_back(caption);
    filters.push_back(filter);
    if (files.empty()) return false;
    file = files.front();
    files.erase(files.begin());
    const std::string suffix = DefaultSuffixOf(filter).toStdString();
    if (save && !suffix.empty() && !std::filesystem::path(file).has_extension())
      file += "." + suffix;
    return true;
  }
};
