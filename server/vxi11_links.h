#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "server/vxi11/link_client.h"

// VXI-11's links served by the hub: each link is a client of the language,
// counted with every other, over a transport that holds its messages and
// responses for the link's calls to give and take.

namespace server {

class ScpiServer;
class HubLink;

class Vxi11Links : public vxi11::LinkHost {
public:
    explicit Vxi11Links(ScpiServer& hub) : hub_(hub) {}

    std::unique_ptr<vxi11::LinkClient> openLink(const QString& peer, QString& refusal) override;

    // For the links' lock.
    bool tryLock(const HubLink* link);
    bool unlock(const HubLink* link);
    bool lockedByAnother(const HubLink* link) const;
    void forget(HubLink* link);

private:
    ScpiServer& hub_;
    std::vector<HubLink*> links_;
    const HubLink* holder_ = nullptr;
};

}  // namespace server
