/*
 * The sender allocates the text; the receiver reads it through message() but neither frees nor
 * keeps it.
 */
#ifndef UPDATESTATUSBAREVENT_H
#define UPDATESTATUSBAREVENT_H

#include "shell/viewerevent.h"

class QString;

// Event 1005: a status-bar text, owned by the event.
class UpdateStatusBarEvent : public ViewerEvent
{
public:
    static constexpr int Type = UpdateStatusBarType;

    explicit UpdateStatusBarEvent(QString* message);
    ~UpdateStatusBarEvent() override;

    // Copying is forbidden so the one string is never deleted twice.
    UpdateStatusBarEvent(const UpdateStatusBarEvent&) = delete;
    UpdateStatusBarEvent& operator=(const UpdateStatusBarEvent&) = delete;

    QString* message() const { return m_message; }

private:
    QString* m_message;
};

#endif
