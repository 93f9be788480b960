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
    explicit Vxi11Links(ScpiServer& hub);
    ~Vxi11Links() override;

    std::unique_ptr<vxi11::LinkClient> openLink(const QString& peer, QString& refusal) override;

    ScpiServer& hub() { return hub_; }
    void forget(HubLink* link);

private:
    ScpiServer& hub_;
    std::vector<HubLink*> links_;
    int lockListener_ = 0;
};

}  // namespace server
