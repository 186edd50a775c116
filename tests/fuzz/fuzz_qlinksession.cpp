// What a camera answers a session, through the link's command layer and its
// embedded session scripts (login, two requests, "status_connect", logout):
// the bodies are handed to the receive handler as the command thread does.
// Every command gets at most one answer, only under a seq it was given; a
// login is answered 0 only by a body that holds "llssid" and "llauth"; a
// "status_connect" answer is JSON; the host goes on after any body.
//
// Input: the camera's text bodies, one per line (the first answers the login).

#include "fuzzkit.h"

#include "context.h"
#include "ncmcommand.h"
#include "netinstance.h"
#include "socketdriver.h"
#include "wlpp_packet.h"

#include <cjson/cJSON.h>

#include <map>
#include <string>
#include <vector>

using namespace qlink;

namespace {

// The context's parts the command layer uses, without any thread.
struct Host {
    Context context;
    Host()
    {
        context.settings = {"807391", "vesko", "807391"};
        context.sessionDriver = new SocketDriver;
        context.sessionNet = new NetInstance(context.sessionDriver);
        context.upgradeDriver = new SocketDriver;
        context.upgradeNet = new NetInstance(context.upgradeDriver);
        context.ncm = new NcmCommand(&context, context.sessionNet);
        TV_FUZZ_CHECK(context.ncm->createEnvironment(context.upgradeNet));
        context.ncm->startScripts();
    }
    ~Host() { context.ncm->stopScripts(); }

    std::int32_t command(std::int32_t code, std::int32_t id, const std::string &text)
    {
        const std::int32_t seq = context.drawSeq();
        TV_FUZZ_CHECK(context.ncm->queue(new CommandRecord{code, seq, id, text, true}));
        TV_FUZZ_CHECK(context.ncm->handleCommand());
        return seq;
    }
    void event(std::int32_t id, std::int32_t code, const std::string &text)
    {
        ConnectionEvent event{kKeyMedia, id, code, BufferRecord()};
        if (!text.empty())
            TV_FUZZ_CHECK(bufferInitText(&event.text, text.data(), text.size()));
        context.ncm->handleConnectionEvent(event);
        NetInstance::releaseEvent(&event);
    }
};

} // namespace

void writeSeeds(const QDir &seeds)
{
    TvFuzz::writeSeed(seeds, QStringLiteral("accepted"),
                      "{\"cmd\":\"login\",\"code\":0,\"login\":{\"llssid\":\"807391\",\"llauth\":\"807391\"}}\n"
                      "{\"cmd\":\"a\",\"result\":0}\n\"text answer\"\n{\"unsolicited\":[1,2,{\"x\":null}]}\n");
    TvFuzz::writeSeed(seeds, QStringLiteral("refused"), "{\"cmd\":\"login\",\"code\":4099}\n{\"cmd\":\"a\"}\n");
    TvFuzz::writeSeed(seeds, QStringLiteral("bad"), "{\"login\":{\"llssid\":1}}\nnull\n12\ntrue\n{\"a\":\n");
}

void fuzzOne(const uint8_t *data, size_t size)
{
    std::vector<std::string> bodies;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            bodies.push_back(line);
            line.clear();
        } else {
            line.push_back(char(data[i]));
        }
    }
    bodies.push_back(line);

    Host host;
    const std::int32_t id = 1000;
    std::map<std::int32_t, int> seqs; // seq -> command code
    seqs[host.command(kCommandLogin, id,
                      "{\"ip\":\"127.0.0.1\",\"port\":9,\"login\":{\"username\":\"vesko\",\"passwd\":\"807391\"}}")] =
        kCommandLogin;
    host.event(id, kEventConnect, std::string());
    host.event(id, kEventText, bodies.front());
    seqs[host.command(kCommandRequest, id, "{\"cmd\":\"a\"}")] = kCommandRequest;
    seqs[host.command(kCommandRequest, id, bodies.size() > 1 ? bodies[1] : std::string("{}"))] = kCommandRequest;
    for (size_t i = 1; i < bodies.size(); ++i)
        host.event(id, kEventText, bodies[i]);
    const std::int32_t status =
        host.command(kCommandRequest, 0, "{\"cmd\":\"status_connect\",\"status_connect\":[\"1000\"]}");
    seqs[status] = -1;
    seqs[host.command(kCommandLogout, id, std::string())] = kCommandLogout;

    std::map<std::int32_t, int> answered;
    for (const ResponseRecord &response : host.context.takeAllResponses()) {
        TV_FUZZ_CHECK(seqs.count(response.seq) == 1);
        TV_FUZZ_CHECK(++answered[response.seq] == 1);
        const int code = seqs[response.seq];
        TV_FUZZ_CHECK(response.id == (response.seq == status ? 0 : id));
        if (code == kCommandLogin && response.code == 0)
            TV_FUZZ_CHECK(bodies.front().find("llssid") != std::string::npos
                          && bodies.front().find("llauth") != std::string::npos);
        if (response.seq == status) {
            TV_FUZZ_CHECK(response.code == 0 && response.hasText);
            cJSON *json = cJSON_Parse(response.text.c_str());
            TV_FUZZ_CHECK(json && cJSON_IsObject(json));
            cJSON_Delete(json);
        }
    }
    TV_FUZZ_CHECK(answered.count(status) == 1);
}

TV_FUZZ_TARGET
