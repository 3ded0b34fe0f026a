// Where InitGraph finds the driver file: in the folder it was given, and when that
// is the current directory and the file is not there, in the folders the host
// names for the program's own files.
#pragma once

#include <string_view>

#include "platform/host/host.h"

namespace platform {

// Reads the driver file from `folder` (the current directory when empty). Only a
// file missing from the current directory sends the search on, folder by folder;
// the first place where something is found decides, so a file that is there but
// cannot be read, or is too large, is reported rather than passed over.
FileContents ReadDriverFile(Host& host, std::string_view folder);

}  // namespace platform
