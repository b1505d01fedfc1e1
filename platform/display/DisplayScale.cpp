/*
 * Turns text settings into one scale factor, keeping no state between calls. ChooseScale walks the
 * sources in order and stops at the first usable one. Both variables and resource lines are read
 * by ParseScaleNumber, whose 0 means "unusable" and sends the search on; a usable factor passes
 * through RoundScale before it is returned.
 */
#include "platform/display/DisplayScale.h"

#include <algorithm>

namespace platform {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

}  // namespace

float ParseScaleNumber(std::string_view text)
{
    // By hand rather than strtod: no locale's decimal comma, no signs,
    // exponents, "inf" or "nan".
    text = Trim(text);
    if (text.empty() || text.size() > 16)
        return 0;
    double value = 0;
    double place = 0;  // 0 before the point, then 0.1, 0.01, ...
    bool digits = false;
    for (char c : text) {
        if (c == '.') {
            if (place != 0)
                return 0;
            place = 0.1;
            continue;
        }
        if (c < '0' || c > '9')
            return 0;
        digits = true;
        // The value of place tells which side of the point we are on. For "1.5", the 1 gives value
        // 1, the point sets place to 0.1, and the 5 adds 0.5. "2." and ".5" pass too, but a lone
        // "." has no digits and fails.
        if (place == 0) {
            value = value * 10 + (c - '0');
        } else {
            value += (c - '0') * place;
            place /= 10;
        }
    }
    if (!digits || !(value > 0) || value > 100000)
        return 0;
    return float(value);
}

float XftDpiFromResources(std::string_view resources)
{
    // A later Xft.dpi line that does not parse sets this back to 0, even after a good one.
    float dpi = 0;
    while (!resources.empty()) {
        size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != "Xft.dpi")
            continue;
        // The last line of a name wins, as in the resource database.
        dpi = ParseScaleNumber(line.substr(colon + 1));
    }
    return dpi;
}

float RoundScale(float factor)
{
    // Written as a negation so that NaN also ends here and never reaches the clamp.
    if (!(factor > 0))
        return kMinScale;
    // 1.25 gives floor(3.0) = 3 halves, so 1.5; 1.2 gives floor(2.9) = 2 halves, so 1.
    float halves = std::floor(factor * 2.0f + 0.5f);
    return std::clamp(halves / 2.0f, kMinScale, kMaxScale);
}

ScaleChoice ChooseScale(const std::function<const char*(const char*)>& environment,
                        std::string_view resources, bool desktop)
{
    static const char* const kVariables[] = {"RW_SCALE", "GDK_SCALE", "QT_SCALE_FACTOR"};
    for (const char* name : kVariables) {
        // Stopping here relies on RW_SCALE being first in the list.
        if (!desktop && std::string_view(name) != "RW_SCALE")
            break;
        const char* value = environment ? environment(name) : nullptr;
        float factor = value ? ParseScaleNumber(value) : 0;
        if (factor > 0)
            return ScaleChoice{RoundScale(factor), name};
    }
    if (desktop) {
        float dpi = XftDpiFromResources(resources);
        if (dpi > 0)
            return ScaleChoice{RoundScale(dpi / 96.0f), "Xft.dpi"};
    }
    return ScaleChoice{1.0f, "default"};
}

}  // namespace platform
