// Path helpers (DESIGN.md conventions 5 and 6): the folder of the running
// program, and file names written with "\" or "/" as separators.
#pragma once

#include <filesystem>
#include <string>

namespace paths {

// The folder that holds the running executable (from /proc/self/exe), where
// the program finds "Veltrane.par", "dataBase", "help", "zelm/" and the rest.
std::filesystem::path ProgramFolder();
// Replaces the program folder (tests); an empty path restores the detected one.
void SetProgramFolder(const std::filesystem::path& folder);

// A path built from a name that may use "\" as separator ("zelm\mult.ent"
// becomes zelm/mult.ent). Only the separators change.
std::filesystem::path FromNativeName(const std::string& name);
// A name beside the program: ProgramFolder() / FromNativeName(relative).
std::filesystem::path BesideProgram(const std::string& relative);
// Joins a folder and a name, either of which may use "\" or "/".
std::filesystem::path JoinPath(const std::string& folder, const std::string& name);

// The part after the last "\" or "/" (the whole text when there is none).
std::string FileNamePart(const std::string& path);
// The part up to and including the last "\" or "/" ("" when there is none).
std::string FolderPart(const std::string& path);

// A text usable as one file name inside a chosen folder: "/" and "\" become
// "_", and the names "." and ".." become "_" and "__"; an empty text gives "_".
std::string SafeFileName(const std::string& name);

}  // namespace paths
