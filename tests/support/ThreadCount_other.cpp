#include "ThreadCount.h"

#include <QDir>

namespace native {

int ThreadCount()
{
    // Linux: one entry a thread.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    if (!tasks.exists())
        return -1;
    return static_cast<int>(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace native
