/*
 * Holds the agent's global state and sends the message under construction to the host of its
 * region. When it cannot be sent, it is cleared, so that it does not linger in the message system.
 */
#include "qdagent.h"

#include "qdappviewer.h"
#include "qderror.h"
#include "qdmessagesystem.h"
#include "qdviewerregion.h"

QDAgent gAgent;
QDUUID gAgentID;
QDUUID gAgentSessionID;

void QDAgent::sendReliableMessage()
{
    if (!gMessageSystem)
    {
        return;
    }
    if (gDisconnected)
    {
        QD_LOG_DEBUG() << "Trying to send message when disconnected!";
        gMessageSystem->clearMessage();
        return;
    }
    if (!mRegionp)
    {
        QD_LOG_DEBUG() << "No region for agent yet, not sending message!";
        gMessageSystem->clearMessage();
        return;
    }
    gMessageSystem->sendReliable(mRegionp->getHost());
}
