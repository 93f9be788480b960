#include "server/discovery/dns_sd_announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <cstdio>

#include "server/log_line.h"

namespace server::discovery {

namespace {

std::string Listed(const std::vector<Service>& services) {
    std::string text;
    for (const Service& service : services) {
        text += (text.empty() ? "" : ", ") + service.type + " on " + std::to_string(service.port);
    }
    return text;
}

// How long before another try when there is no D-Bus system bus at all
// (with one, Avahi's client itself waits for the daemon to appear).
constexpr int RETRY_S = 5;

AvahiProtocol Protocol(Service::Family family) {
    switch (family) {
        case Service::Family::IPv4:
            return AVAHI_PROTO_INET;
        case Service::Family::IPv6:
            return AVAHI_PROTO_INET6;
        default:
            return AVAHI_PROTO_UNSPEC;
    }
}

}  // namespace

std::string InstanceName(const std::string& host, const std::string& port) {
    std::string name = "ICS307-2 on " + host + " (" + port + ")";
    if (name.size() <= 63) return name;
    // Never in the middle of a UTF-8 sequence.
    std::size_t end = 63;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

Announcer::~Announcer() {
    if (!poll_) return;
    // Once the thread has stopped, nothing else touches the client; freeing
    // it withdraws the services.
    avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);
    avahi_threaded_poll_free(poll_);
}

void Announcer::start(std::string name, std::vector<Service> services,
                      std::vector<std::string> txt) {
    name_ = std::move(name);
    services_ = std::move(services);
    txt_ = std::move(txt);
    poll_ = avahi_threaded_poll_new();
    if (!poll_) {
        LogLine("not announced by DNS-SD: Avahi's thread could not be made; serving on");
        return;
    }
    // Even the client's making waits on the daemon, so it is made on
    // Avahi's thread too, from a timeout that is due at once.
    const AvahiPoll* api = avahi_threaded_poll_get(poll_);
    timeval now{};
    avahi_elapse_time(&now, 0, 0);
    connect_ = api->timeout_new(api, &now, &Announcer::Connect, this);
    if (avahi_threaded_poll_start(poll_) < 0) {
        LogLine("not announced by DNS-SD: Avahi's thread could not be started; serving on");
        avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
    }
}

// A new client for each daemon: the one before, if any, has failed, and
// its services went with it.
void Announcer::Connect(AvahiTimeout*, void* self) {
    auto* announcer = static_cast<Announcer*>(self);
    const AvahiPoll* api = avahi_threaded_poll_get(announcer->poll_);
    api->timeout_update(announcer->connect_, nullptr);
    if (announcer->client_) avahi_client_free(announcer->client_);
    announcer->client_ = nullptr;
    announcer->group_ = nullptr;
    int error = 0;
    // NO_FAIL: with no daemon on the bus, the client waits for one.
    announcer->client_ = avahi_client_new(
        api, AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient* client, AvahiClientState state, void* data) {
            ClientChanged(client, state, data);
        },
        announcer, &error);
    if (!announcer->client_) {
        announcer->down("not announced by DNS-SD: no Avahi daemon answers (" +
                        std::string(avahi_strerror(error)) + "); serving on");
        announcer->retry(RETRY_S);
    }
}

void Announcer::retry(int seconds) {
    timeval due{};
    avahi_elapse_time(&due, seconds * 1000, 0);
    avahi_threaded_poll_get(poll_)->timeout_update(connect_, &due);
}

void Announcer::down(const std::string& line) {
    if (saidDown_) return;
    saidDown_ = true;
    LogLine(line);
}

void Announcer::ClientChanged(AvahiClient* client, int state, void* self) {
    auto* announcer = static_cast<Announcer*>(self);
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            announcer->publish(client);
            break;
        case AVAHI_CLIENT_CONNECTING:
            announcer->down(
                "not announced by DNS-SD: no Avahi daemon answers (waiting for one); serving on");
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The daemon's own host name changes: announced again once it runs.
            if (announcer->group_) avahi_entry_group_reset(announcer->group_);
            break;
        case AVAHI_CLIENT_FAILURE: {
            const int error = avahi_client_errno(client);
            announcer->down("no longer announced by DNS-SD: the Avahi daemon went away (" +
                            std::string(avahi_strerror(error)) +
                            "); serving on, to be announced again once it is back");
            // Freed on a later turn, not from within its own call; the new
            // one waits for the daemon's return.
            announcer->retry(error == AVAHI_ERR_DISCONNECTED ? 0 : RETRY_S);
            break;
        }
        default:
            break;
    }
}

void Announcer::GroupChanged(AvahiEntryGroup* group, int state, void* self) {
    auto* announcer = static_cast<Announcer*>(self);
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            announcer->saidDown_ = false;
            LogLine("announced by DNS-SD as \"" + announcer->name_ +
                    "\": " + Listed(announcer->services_));
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            announcer->rename();
            announcer->publish(avahi_entry_group_get_client(group));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            LogLine("not announced by DNS-SD: " +
                    std::string(
                        avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)))) +
                    "; serving on");
            break;
        default:
            break;
    }
}

// Another instrument on the network has the name: Avahi's next one ("... #2").
void Announcer::rename() {
    char* other = avahi_alternative_service_name(name_.c_str());
    LogLine("the DNS-SD name \"" + name_ + "\" is taken on the network; announcing as \"" + other +
            "\"");
    name_ = other;
    avahi_free(other);
}

void Announcer::publish(AvahiClient* client) {
    if (!group_) {
        group_ = avahi_entry_group_new(
            client,
            [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
                GroupChanged(group, state, data);
            },
            this);
        if (!group_) {
            LogLine("not announced by DNS-SD: " +
                    std::string(avahi_strerror(avahi_client_errno(client))) + "; serving on");
            return;
        }
    }
    avahi_entry_group_reset(group_);
    // Each string is added in front of the list, and the list goes out
    // last added first: so txtvers leads on the wire, as LXI has it.
    AvahiStringList* txt = nullptr;
    for (const std::string& record : txt_) txt = avahi_string_list_add(txt, record.c_str());
    constexpr int ATTEMPTS = 20;
    int attempt = 0;
    for (; attempt < ATTEMPTS; ++attempt) {
        int result = 0;
        for (const Service& service : services_) {
            result = avahi_entry_group_add_service_strlst(
                group_, service.interface < 0 ? AVAHI_IF_UNSPEC : service.interface,
                Protocol(service.family), AvahiPublishFlags(0), name_.c_str(), service.type.c_str(),
                nullptr, nullptr, static_cast<uint16_t>(service.port), txt);
            if (result < 0) break;
        }
        if (result == AVAHI_ERR_COLLISION) {
            avahi_entry_group_reset(group_);
            rename();
            continue;
        }
        if (result >= 0) result = avahi_entry_group_commit(group_);
        if (result < 0) {
            LogLine("not announced by DNS-SD: " + std::string(avahi_strerror(result)) +
                    "; serving on");
        }
        break;
    }
    if (attempt == ATTEMPTS) {
        LogLine("not announced by DNS-SD: " + std::to_string(ATTEMPTS) +
                " names in a row are taken on the network; serving on");
    }
    avahi_string_list_free(txt);
}

}  // namespace server::discovery
