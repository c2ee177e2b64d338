#pragma once
// Sets TZ for this process and makes the C library read it again (an empty zone: unset).

#include <cstdlib>
#include <ctime>
#include <string>

inline void SetTimeZone(const std::string& zone)
{
#ifdef _WIN32
    // Copied by the C library; "TZ=" alone removes it.
    _putenv(("TZ=" + zone).c_str());
    _tzset();
#else
    if (zone.empty())
        unsetenv("TZ");
    else
        setenv("TZ", zone.c_str(), 1);
    tzset();
#endif
}
