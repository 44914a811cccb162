#pragma once

#include <QList>
#include <QString>

// Local files that could not be read and were moved out of the way, so that start-up can tell the
// user once what happened to them (the log says it too). Any thread.
namespace qv::config {

struct SetAside {
    QString path;      // where the file was
    QString moved_to;  // where it is now
};

// A file noted again keeps one entry (its latest place); the list holds at most a few dozen.
void note_set_aside(SetAside file);

// The files noted since the last call, oldest first; clears the list.
QList<SetAside> take_set_aside();

}  // namespace qv::config
