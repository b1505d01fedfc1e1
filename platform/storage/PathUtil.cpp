/*
 * Works on path strings alone, apart from asking the current directory when a relative path must
 * be made absolute. Cleaning cuts the text at its slashes and keeps a stack of names; splitting
 * and joining are near inverses, so a cleaned path that is split and joined again comes back
 * unchanged.
 */
#include "platform/storage/PathUtil.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace platform {

std::string CleanAbsolutePath(const std::string& path)
{
    if (path.empty())
        return std::string();
    std::string full;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof(cwd)))
            return std::string();
        full = std::string(cwd) + "/" + path;
    } else {
        full = path;
    }

    std::vector<std::string> parts;
    size_t pos = 0;
    // "<=" lets an empty last piece through once, and the empty test drops it. "/a/./b/../c/"
    // leaves the stack as a, then a b, then a, then a c, and gives "/a/c".
    while (pos <= full.size()) {
        size_t next = full.find('/', pos);
        if (next == std::string::npos)
            next = full.size();
        std::string part = full.substr(pos, next - pos);
        if (part.empty() || part == ".") {
            // nothing
        } else if (part == "..") {
            // ".." at the root stays at the root.
            if (!parts.empty())
                parts.pop_back();
        } else {
            parts.push_back(std::move(part));
        }
        pos = next + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? std::string("/") : out;
}

void SplitPath(const std::string& path, std::string& dir, std::string& leaf)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        leaf = path;
    } else if (slash == 0) {
        dir = "/";
        leaf = path.substr(1);
    } else {
        dir = path.substr(0, slash);
        leaf = path.substr(slash + 1);
    }
}

std::string JoinPath(const std::string& dir, const std::string& leaf)
{
    if (leaf.empty())
        return dir;
    if (!dir.empty() && dir.back() == '/')
        return dir + leaf;
    return dir + "/" + leaf;
}

}  // namespace platform
