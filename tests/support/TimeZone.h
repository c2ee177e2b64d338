#pragma once
// Sets TZ for this process and makes the C library read it again (an empty zone: unset).
// One source per system.

#include <string>

void SetTimeZone(const std::string& zone);
