// Parsing and writing sync.conf.
#include "model/SyncConfig.h"

#include "platform/storage/AtomicFile.h"
#include "platform/storage/Directory.h"
#include "platform/storage/File.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"

namespace rw {

namespace {

constexpr size_t kMaxConfig = 64 * 1024;

// Strips spaces, tabs and '\r' from both ends, so a file with CRLF line ends reads the same. '\n'
// is not in the set because the callers have already split at it.
std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r");
    // Nothing but blanks: substr from npos would throw.
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits at the first '=', so a value may hold more of them: "vdir = /a=b" gives "vdir" and
// "/a=b". Without an '=' the outputs are left alone.
bool KeyOf(const std::string& line, std::string* key, std::string* value)
{
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    *key = Trim(line.substr(0, eq));
    *value = Trim(line.substr(eq + 1));
    return true;
}

// Tells a missing file apart from one that cannot be read, since Load treats the first as an empty
// configuration and the second as an error.
bool ReadFile(const std::string& path, std::string* text, bool* missing)
{
    BFile file(path.c_str(), B_READ_ONLY);
    *missing = file.InitCheck() == B_ENTRY_NOT_FOUND;
    text->clear();
    return file.InitCheck() == B_OK && file.ReadToEnd(text, kMaxConfig) == B_OK;
}

}  // namespace

// Starts from the defaults, so nothing of an earlier parse remains. The first good line of a key
// wins; a bad one does not mark the key as seen, so a good vdir line after a relative one still
// counts.
bool SyncConfig::Parse(const std::string& text)
{
    vdir.clear();
    vdirsyncer = false;
    problems.clear();
    bool seenVdir = false, seenVdirsyncer = false;
    size_t number = 0, start = 0;
    // Runs once more for the text after the last newline: "a\n" gives "a" and an empty line, which
    // is skipped. Setting start to size + 1 is what ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        number++;
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        auto bad = [&](const std::string& why) {
            problems.push_back("sync.conf line " + std::to_string(number) + ": " + why);
        };
        std::string key, value;
        if (!KeyOf(trimmed, &key, &value)) {
            bad("not \"key = value\"");
            continue;
        }
        if (key == "vdir") {
            if (seenVdir)
                bad("a second vdir line");
            else if (value.empty() || value[0] != '/')
                bad("the vdir must be an absolute path");
            else if (value.find('\0') != std::string::npos)
                bad("a zero byte in the path");
            else
                vdir = value, seenVdir = true;
        } else if (key == "vdirsyncer") {
            if (seenVdirsyncer)
                bad("a second vdirsyncer line");
            else if (value == "yes" || value == "no")
                vdirsyncer = value == "yes", seenVdirsyncer = true;
            else
                bad("vdirsyncer is \"yes\" or \"no\"");
        } else {
            bad("unknown key \"" + key.substr(0, 40) + "\"");
        }
    }
    return problems.empty();
}

std::string SyncConfig::Path()
{
    BPath settings;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &settings) != B_OK)
        return std::string();
    return std::string(settings.Path()) + "/rosterweaver/sync.conf";
}

status_t SyncConfig::Load()
{
    std::string path = Path(), text;
    bool missing;
    if (path.empty())
        return B_ENTRY_NOT_FOUND;
    if (!ReadFile(path, &text, &missing)) {
        // Resets the fields, so a reload does not keep the values of a file that is gone.
        Parse(std::string());
        if (missing)
            return B_OK;
        problems.push_back("sync.conf cannot be read");
        return B_ERROR;
    }
    // Bad lines do not fail the load; a caller finds them in `problems`.
    Parse(text);
    return B_OK;
}

status_t SyncConfig::SaveVdir(const std::string& vdir, std::string* error)
{
    std::string path = Path();
    // A newline in the path would split the setting into two lines.
    if (path.empty() || vdir.empty() || vdir[0] != '/' || vdir.find('\n') != std::string::npos) {
        *error = "cannot save the vdir " + vdir;
        return B_BAD_VALUE;
    }
    create_directory(path.substr(0, path.rfind('/')).c_str(), 0700);
    std::string text, out;
    bool missing;
    ReadFile(path, &text, &missing);
    bool placed = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Stops at size, unlike Parse: a final newline must not add a blank line on every save.
        start = end == std::string::npos ? text.size() : end + 1;
        std::string key, value, trimmed = Trim(line);
        // The first vdir line is replaced where it stands and later ones are dropped, so Parse
        // finds no second one. A commented "# vdir = /old" is copied like any other line.
        if (!trimmed.empty() && trimmed[0] != '#' && KeyOf(trimmed, &key, &value) && key == "vdir") {
            if (!placed)
                out += "vdir = " + vdir + "\n";
            placed = true;
            continue;
        }
        out += line + "\n";
    }
    if (!placed)
        out += "vdir = " + vdir + "\n";
    status_t status = BAtomicFile::WriteWhole(path.c_str(), out.data(), out.size(), 0600);
    if (status != B_OK) {
        *error = "cannot write " + path + ": " + status_text(status);
        return B_ERROR;
    }
    return B_OK;
}

}  // namespace rw
