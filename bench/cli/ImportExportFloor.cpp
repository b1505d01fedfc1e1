// The floors of the import and export benchmark: only the system calls an
// import or export cannot avoid, in C++ so the ratio measures our overhead
// and not an interpreter's.
//   bench_import_floor import FOLDER N   creates N files, types them and
//                                        writes the 41 person attributes and
//                                        the UID that importing the
//                                        benchmark's N cards gives them
//   bench_import_floor export FOLDER OUT reads the same attributes (and the
//                                        card's own ones) of every file and
//                                        writes one file of cards
//   bench_import_floor stream FILE       reads FILE in 64 KiB chunks (the
//                                        memory floor of a streaming import)
//   bench_import_floor peak CMD ARGS...  runs CMD and prints its peak
//                                        resident KiB (ru_maxrss), started from
//                                        this small process so no larger
//                                        parent's peak is inherited
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kFields[] = {
    "name",    "firstname", "lastname", "nickname", "company", "address",  "address2", "city",   "state",
    "zip",     "country",   "hphone",   "hcphone",  "wphone",  "wcphone",  "fax",      "wfax",   "pager",
    "email",   "email2",    "email3",   "email4",   "email5",  "url",      "wurl",     "url3",   "icq",
    "aim",     "yahoo",     "msn",      "jabber",   "birthday", "notes",   "group",    "title",  "waddress",
    "waddress2", "wcity",   "wstate",   "wzip",     "wcountry"};

// The value an import of the benchmark's card i gives attribute `field`:
// the same bytes, so the floor writes what the import must write.
std::string ValueOf(const char* field, long i)
{
    char text[96];
    if (std::strcmp(field, "name") == 0)
        std::snprintf(text, sizeof text, "Person %ld", i);
    else if (std::strcmp(field, "firstname") == 0)
        std::snprintf(text, sizeof text, "Person");
    else if (std::strcmp(field, "lastname") == 0)
        std::snprintf(text, sizeof text, "%ld", i);
    else if (std::strcmp(field, "email") == 0)
        std::snprintf(text, sizeof text, "p%ld@example.org", i);
    else if (std::strcmp(field, "hphone") == 0)
        std::snprintf(text, sizeof text, "+49 30 %07ld", i);
    else if (std::strcmp(field, "group") == 0)
        std::snprintf(text, sizeof text, "Friends");
    else
        text[0] = '\0';
    return std::string(text) + '\0';
}

int Import(const std::string& folder, long n)
{
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return perror(folder.c_str()), 1;
    static const char kType[] = "application/x-person";
    for (long i = 0; i < n; i++) {
        std::string path = folder + "/Person " + std::to_string(i);
        int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return perror(path.c_str()), 1;
        // In the order that is cheapest for ext4 (the import's): the value
        // of this file alone first.
        char uid[64];
        int len = std::snprintf(uid, sizeof uid, "urn:uuid:00000000-0000-4000-8000-%012ld", i);
        fsetxattr(fd, "user.rosterweaver.uid", uid, size_t(len) + 1, 0);
        fsetxattr(fd, "user.mime_type", kType, sizeof kType - 1, 0);
        for (const char* f : kFields) {
            std::string value = ValueOf(f, i);
            fsetxattr(fd, (std::string("user.META:") + f).c_str(), value.data(), value.size(), 0);
        }
        close(fd);
    }
    return 0;
}

int Export(const std::string& folder, const std::string& out)
{
    DIR* dir = opendir(folder.c_str());
    FILE* target = std::fopen(out.c_str(), "w");
    if (!dir || !target)
        return perror(out.c_str()), 1;
    char value[4096];
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string card = "BEGIN:VCARD\r\n";
        for (const char* f : kFields) {
            ssize_t got = fgetxattr(fd, (std::string("user.META:") + f).c_str(), value, sizeof value);
            if (got > 1)
                card.append(f).append(":").append(value, size_t(got - 1)).append("\r\n");
        }
        // The card's own attributes beside the fields, as an export reads them.
        for (const char* extra : {"user.rosterweaver.uid", "user.rosterweaver.rev", "user.rosterweaver.vcard"}) {
            ssize_t got = fgetxattr(fd, extra, value, sizeof value);
            if (got > 1)
                card.append(extra + 17).append(":").append(value, size_t(got - 1)).append("\r\n");
        }
        card += "END:VCARD\r\n";
        std::fwrite(card.data(), 1, card.size(), target);
        close(fd);
    }
    closedir(dir);
    return std::fclose(target) == 0 ? 0 : 1;
}

int Stream(const std::string& file)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return perror(file.c_str()), 1;
    std::vector<char> chunk(64 * 1024);
    unsigned long lines = 0;
    ssize_t got;
    while ((got = read(fd, chunk.data(), chunk.size())) > 0)
        for (ssize_t i = 0; i < got; i++)
            lines += chunk[size_t(i)] == '\n';
    close(fd);
    std::printf("%lu\n", lines);  // so the reading cannot be left out
    return got < 0 ? 1 : 0;
}

int Peak(char** argv)
{
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return perror("fork"), 1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s ended with status %d\n", argv[0], status);
        return 1;
    }
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "import") == 0)
        return Import(argv[2], std::atol(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "export") == 0)
        return Export(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "stream") == 0)
        return Stream(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "peak") == 0)
        return Peak(argv + 2);
    std::fprintf(stderr, "usage: bench_import_floor import FOLDER N | export FOLDER OUT | stream FILE | peak CMD...\n");
    return 2;
}
