/*
 * POSIX setenv or unsetenv changes TZ, then tzset rereads it.
 */
#include "TimeZone.h"

#include <cstdlib>
#include <ctime>

void SetTimeZone(const std::string& zone)
{
    if (zone.empty())
        unsetenv("TZ");
    else
        setenv("TZ", zone.c_str(), 1);
    tzset();
}
