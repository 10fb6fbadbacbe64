#pragma once

#include <QString>

namespace pellmora {

// The program's data folder, $XDG_DATA_HOME/Pellmora, shared by the activity database, the
// resource database and the other files the program keeps.
class DataFolder {
public:
    // Worked out once per run (may move the earlier program's folder into place then).
    static QString path();

    // The data folder below `base`: base/Pellmora. When that is missing and base/Quillmoor
    // (the earlier program's folder) exists, the old folder is moved into its place; a failed
    // move is logged and the new path is used anyway. Creates nothing.
    static QString resolve(const QString &base);

    // Creates `folder` (and missing parents) and makes it private to the user (0700). Returns
    // false with a readable reason in `error` when that fails, and when the folder is read-only
    // (its owner may not write in it, or it lies on a read-only mount): it is then left as it is.
    static bool ensureExists(const QString &folder, QString *error = nullptr);
};

} // namespace pellmora
