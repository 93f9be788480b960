#pragma once

#include <string>
#include <vector>

// The DNS-SD announcement over multicast DNS, through the machine's Avahi
// daemon, so that connection tools and instrument browsers find the server.
// Avahi runs on a thread of its own: its client calls the daemon over D-Bus
// and waits for each answer (up to D-Bus's 25 s for a daemon that hangs),
// which must never hold up the event loop that serves the clients. Whatever
// happens (no daemon, a name taken, the daemon gone) is one line in the log,
// and the server serves on; a daemon that starts or comes back later is
// found again, and the services announced there.

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiTimeout;

namespace server::discovery {

struct Service {
    std::string type;  // "_scpi-raw._tcp"
    int port = 0;
    // Where it is announced: the interface's index and the address's family
    // (a service listening on one address is shown only there); every one
    // by default.
    enum class Family { Any, IPv4, IPv6 };
    int interface = -1;
    Family family = Family::Any;
};

class Announcer {
public:
    Announcer() = default;
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    // Announces every service under the one instance `name` with the same
    // TXT records, "key=value" in order, from now until the announcer goes.
    void start(std::string name, std::vector<Service> services, std::vector<std::string> txt);

private:
    static void Connect(AvahiTimeout* timeout, void* self);
    static void ClientChanged(AvahiClient* client, int state, void* self);
    static void GroupChanged(AvahiEntryGroup* group, int state, void* self);
    void publish(AvahiClient* client);
    void rename();
    void retry(int seconds);
    void down(const std::string& line);

    std::string name_;
    std::vector<Service> services_;
    std::vector<std::string> txt_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiTimeout* connect_ = nullptr;
    // Whether the log last said the services are not announced: said once
    // for each time they go, not for every try to bring them back.
    bool saidDown_ = false;
};

// "ICS307-2 on HOST (PORT)", cut to the 63 bytes a DNS label may have.
std::string InstanceName(const std::string& host, const std::string& port);

}  // namespace server::discovery
