// roster: the address book on the command line. Reads the person files
// through the volume's index, never opens a display, never writes a file.
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Verbs.h"

int main(int argc, char** argv)
{
    setlocale(LC_ALL, "");
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::ios::sync_with_stdio(false);
    rw::SetRosterEndsAfterVerb(true);
    int status = rw::RunRoster(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
