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

    // The file in the data folder whose lock says which process records into the folder.
    static constexpr const char *lockFileName = "recording.lock";

    // One recorder per data folder, whatever session or bus started it: a claim holds a lock
    // (flock) on a file of its own in the folder, never on the databases, whose locks SQLite
    // keeps. The kernel lets the lock go when its holder ends, however it ends, so a crashed copy
    // never stands in the way; the file stays behind.
    class Claim {
    public:
        enum class State {
            owned,         // this process holds the folder
            heldElsewhere, // another process holds it: the databases are not to be touched
            unguarded,     // no lock could be taken or tried (see reason()): recording goes on without one
        };

        // Claims `folder` (created as ensureExists() does when missing) for as long as the
        // claim lives. Writes the holder's process and host into the lock file once it is owned.
        static Claim take(const QString &folder);

        Claim() = default;
        ~Claim();
        Claim(Claim &&other) noexcept;
        Claim &operator=(Claim &&other) noexcept;
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;

        State state() const { return m_state; }
        // Held elsewhere: who holds it, as the holder wrote it ("process 4242 on desk"); empty
        // when it wrote nothing readable.
        const QString &holder() const { return m_holder; }
        // Unguarded: why, for the log.
        const QString &reason() const { return m_reason; }

    private:
        int m_fd = -1;
        State m_state = State::unguarded;
        QString m_holder;
        QString m_reason;
    };
};

} // namespace pellmora
