// Path text helpers shared by the storage classes (no file system access
// except for the current directory).
#pragma once

#include <string>

namespace platform {

// path made absolute against the current directory, with "//", "." and a
// trailing "/" removed and ".." resolved by name. "" when path is empty or
// the current directory cannot be found.
std::string CleanAbsolutePath(const std::string& path);
// Splits a clean absolute path into its directory and leaf ("/" -> "/", "").
void SplitPath(const std::string& path, std::string& dir, std::string& leaf);
// dir + "/" + leaf without doubling the slash of "/".
std::string JoinPath(const std::string& dir, const std::string& leaf);

}  // namespace platform
