/*
 * Cleans values for printing and builds long listings in parallel, each thread filling a string of
 * its own, so no lock is needed.
 */
#include "cli/RosterOutput.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/support/WorkerPool.h"

namespace rw {

std::string RosterOutput::Cell(std::string_view value)
{
    std::string out;
    AppendCell(out, value);
    return out;
}

std::vector<std::string> RosterOutput::Lines(size_t count, const std::function<void(size_t i, std::string& out)>& line)
{
    constexpr size_t kLinesPerThread = 1024;
    // 5000 items give 5000 / 1024 + 1 = 5 threads, if the machine has as many; the + 1 keeps one
    // for an empty list.
    size_t threads = std::min<size_t>({8, std::max(1u, std::thread::hardware_concurrency()), count / kLinesPerThread + 1});
    std::vector<std::string> parts(threads);
    platform::RunParallel(threads, [&](size_t t) {
        for (size_t i = count * t / threads, end = count * (t + 1) / threads; i < end; i++)
            line(i, parts[t]);
    });
    return parts;
}

void RosterOutput::AppendCell(std::string& out, std::string_view value)
{
    size_t at = out.size();
    out.append(value);
    // Starts at the old end, so separators already in `out` stay.
    for (size_t i = at; i < out.size(); i++)
        if (static_cast<unsigned char>(out[i]) < 0x20 || out[i] == 0x7f)
            out[i] = ' ';
}

}  // namespace rw
