#include "TimeZone.h"

#include <cstdlib>
#include <ctime>

void SetTimeZone(const std::string& zone)
{
    // Copied by the C library; "TZ=" alone removes it.
    _putenv(("TZ=" + zone).c_str());
    _tzset();
}
