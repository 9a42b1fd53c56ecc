// The numbered-file look-up behind the Get button of the graph windows: the
// first file of a folder whose name holds a run number.
#pragma once

#include <string>

// The first plain file of `folder` whose name holds the decimal text of
// `number` anywhere (any extension). Names are taken in alphabetical order
// without regard to ASCII letter case (names equal but for case in byte
// order). The folder text may use "\" or "/". Returns the file's full path;
// "" when the folder text is empty, the folder cannot be listed or no name
// holds the number.
std::string FindNumberedFile(const std::string& folder, long long number);
