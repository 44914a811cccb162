#include "qv_term_desktop/runtime/config/set_aside.h"

#include <QMutex>

namespace qv::config {
namespace {

// The list is told at start-up only; a file broken again and again while nobody takes the list
// must not grow it without end.
constexpr qsizetype MAX_NOTED = 32;

QMutex mutex;
QList<SetAside> noted;

}  // namespace

void note_set_aside(SetAside file)
{
    const QMutexLocker hold(&mutex);
    for (SetAside& held : noted) {
        if (held.path == file.path) {
            held.moved_to = std::move(file.moved_to);
            return;
        }
    }
    if (noted.size() < MAX_NOTED) {
        noted.append(std::move(file));
    }
}

QList<SetAside> take_set_aside()
{
    const QMutexLocker hold(&mutex);
    return std::exchange(noted, {});
}

}  // namespace qv::config
