#pragma once

#include <QString>

// The data folder and the files that hold credentials belong to their owner alone,
// as other tools that keep credentials do: folders 0700, files 0600.
class PrivateFiles
{
public:
    PrivateFiles() = delete;

    // Makes the folder (with its parents) for its owner alone; true when it exists then.
    static bool makeFolder(const QString &folder);
    // Creates a missing file empty for its owner alone, so that later writes that keep a
    // file's rights (QSaveFile, QSettings) keep it so; an existing one is tightened.
    static void prepareFile(const QString &file);
    // Takes the group's and others' rights off a folder or file that has them; a missing
    // path is left alone.
    static void tighten(const QString &path);
};
