#include "qv_term_desktop/runtime/config/set_aside.h"

#include <QMutex>

namespace qv::config {
namespace {

QMutex mutex;
QList<SetAside> noted;

}  // namespace

void note_set_aside(SetAside file)
{
    const QMutexLocker hold(&mutex);
    noted.append(std::move(file));
}

QList<SetAside> take_set_aside()
{
    const QMutexLocker hold(&mutex);
    return std::exchange(noted, {});
}

}  // namespace qv::config
