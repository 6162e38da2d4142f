// IsFolderWritable: whether files can be made in a folder (UTF-8 path, with or without a
// trailing separator). True when the path is not empty, names an existing folder the process
// may write to, and a uniquely named file can be created there; that probe file is removed at
// once, and no file of the folder is ever opened. Any failure gives false.
#pragma once

#include <string>

bool IsFolderWritable(const std::string& path);
