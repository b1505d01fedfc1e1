// The group names in use on the boot volume, as the group menu lists them.
#pragma once

#include <string>
#include <vector>

namespace rw {

// Every distinct name of every "META:group" list on the boot volume, in
// ascending byte order: a fetched (not live) query for files with a group,
// each file opened read-only (links not followed), values of 0 or 1 byte
// skipped, each value split as a group list. Files that cannot be opened
// are skipped; a failed query gives no names.
// The names are kept between calls and follow the engine's reports of the
// files it placed or dropped, so that only changed files are read again.
std::vector<std::string> CollectGroupNames();
// The same names, every file read again.
std::vector<std::string> CollectGroupNamesByReading();

// Adds the names of one group value to `names`, which stays sorted and
// without duplicates. The step of CollectGroupNames for one file.
void MergeGroupNames(std::vector<std::string>& names, const std::string& value);

}  // namespace rw
