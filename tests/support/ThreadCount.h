#pragma once
// The threads this process has now, as the system counts them; -1 where it cannot be read.

namespace native {

int ThreadCount();

} // namespace native
