// What Qt says while the application object looks for a window system, held
// back from construction to destruction of this guard. When none can be
// had, Qt ends with an abort after a page of plugin names; the user gets a
// short reason and status 1 instead. Otherwise what was held is passed on,
// in the order it came, once the guard goes.
//
// Qt may log from threads of its own meanwhile (a display connection's
// reader): the held messages are guarded by a lock.
#pragma once

class MensajesDeArranque {
public:
    MensajesDeArranque();
    ~MensajesDeArranque();

    MensajesDeArranque(const MensajesDeArranque &) = delete;
    MensajesDeArranque &operator=(const MensajesDeArranque &) = delete;
};
