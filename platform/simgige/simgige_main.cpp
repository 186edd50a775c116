// simgige: the simulated GigE camera as a program, for tests in a private
// network namespace. Prints "ready <command port>" once it listens and runs
// until SIGTERM or --quit-after.

#include "simgigecamera.h"
#include "simgvcpcamera.h"

#include <arpa/inet.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

namespace {

// Set by the signal handler and polled by both serving loops. A volatile sig_atomic_t is a type
// that a handler may portably write.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

// Goes to stderr because stdout carries the ready line. Returning 2 lets the parsers write "return
// usage()" and keeps bad options apart from a failed start, which gives 1.
int usage()
{
    std::fprintf(stderr, "usage: simgige [--bind IP] [--port N] [--command-port N] [--description FILE.json]\n"
                         "               [--rename-after MS NAME] [--silent-after MS] [--quit-after MS]\n"
                         "               [--event-after MS CODE VALUE] [--notify-after MS CODE VALUE]\n"
                         "       simgige --gvcp [--ip IP] [--mac XX:XX:XX:XX:XX:XX] [--stale-acks N]\n"
                         "               [--bad-code] [--bad-length] [--silent] [--newer-id] [--zero-count]\n"
                         "               [--wrong-echo] [--distinct-copies] [--keep-address] [--truncated-acks N] [--answer-twice N]\n"
                         "               [--bad-status S] [--blank-failures N] [--busy-reads N] [--quit-after MS]\n"
                         "               [--refuse-status] [--refuse-write N]\n"
                         "               [--blank-page A] [--wrong-byte A] [--stuck-block A]\n"
                         "               [--dump FILE] [--register-xml FILE]\n"
                         "               [--gvsp-fault KIND[:EVERY[:PACKET]]]... [--gvsp-loss PER_MILLE[:SEED]]\n"
                         "               [--set REG=VALUE]...\n");
    return 2;
}

// Reads six colon-separated hex numbers. When one is over 255 the bytes before it are already
// stored, so mac must not be used after false.
bool parseMac(const char *text, Gvcp::Mac &mac)
{
    // %x writes unsigned ints, so the values land here and are range checked first; narrowed at
    // once, 1FF would pass as FF.
    unsigned b[6];
    if (std::sscanf(text, "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (b[i] > 255)
            return false;
        mac[std::size_t(i)] = std::uint8_t(b[i]);
    }
    return true;
}

// The GigE Vision camera: GVCP on port 3956 of --ip (default 127.0.0.10).
int runGvcp(int argc, char **argv)
{
    Gvcp::Ip4 ip{127, 0, 0, 10};
    // 0x02 in the first byte sets the locally administered bit, which keeps the default apart from
    // vendor-assigned addresses.
    Gvcp::Mac mac{0x02, 0x54, 0x56, 0x47, 0x56, 0x0A};
    simgige::GvcpKnobs knobs;
    // -1 means no limit; 0 ends the serving loop after its first 10 ms sleep.
    long quitAfter = -1;
    std::string dump, registerXml;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;
    // Options are taken from left to right, and ++i consumes a value. A repeated plain option
    // overwrites the earlier value, while --gvsp-fault and --set accumulate. A value option that
    // stands last fails its "more" test, falls through the chain and ends in usage().
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--gvcp")
            continue;
        if (a == "--ip" && more) {
            // inet_pton returns 1 only for a valid address and stores its four bytes in network
            // order, the order of the default above.
            if (::inet_pton(AF_INET, argv[++i], ip.data()) != 1)
                return usage();
        } else if (a == "--mac" && more) {
            if (!parseMac(argv[++i], mac))
                return usage();
        } else if (a == "--stale-acks" && more)
            knobs.staleAcks = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--bad-code")
            knobs.badCode = true;
        else if (a == "--bad-length")
            knobs.badLength = true;
        else if (a == "--silent")
            knobs.silent = true;
        else if (a == "--newer-id")
            knobs.newerId = true;
        else if (a == "--zero-count")
            knobs.zeroCount = true;
        else if (a == "--wrong-echo")
            knobs.wrongEcho = true;
        else if (a == "--distinct-copies")
            knobs.distinctCopies = true;
        else if (a == "--keep-address")
            knobs.keepAddress = true;
        else if (a == "--truncated-acks" && more)
            knobs.truncatedAcks = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--answer-twice" && more)
            knobs.answerTwice = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--bad-status" && more)
            knobs.badStatus = std::uint16_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--blank-failures" && more)
            knobs.blankFailures = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--busy-reads" && more)
            knobs.busyReads = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--refuse-status")
            knobs.refuseStatus = true;
        else if (a == "--refuse-write" && more)
            knobs.refuseWrite = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--blank-page" && more)
            knobs.blankPage = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--wrong-byte" && more)
            knobs.wrongByte = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--stuck-block" && more)
            knobs.stuckBlock = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (a == "--dump" && more)
            dump = argv[++i];
        else if (a == "--register-xml" && more)
            registerXml = argv[++i];
        else if (a == "--quit-after" && more)
            quitAfter = std::atol(argv[++i]);
        else if (a == "--gvsp-fault" && more) {
            simgige::GvspFault fault;
            if (!simgige::parseGvspFault(argv[++i], fault))
                return usage();
            knobs.gvspFaults.push_back(fault);
        } else if (a == "--gvsp-loss" && more) {
            // end stops at the colon, so 50:7 gives 50 per mille and seed 7, and a plain 50 leaves
            // the seed as it was. Base 0 takes decimal, 0x hex and octal with a leading 0, so 010
            // is 8.
            char *end = nullptr;
            knobs.gvspLossPerMille = std::uint32_t(std::strtoul(argv[++i], &end, 0));
            if (end && *end == ':')
                knobs.gvspLossSeed = std::uint32_t(std::strtoul(end + 1, nullptr, 0));
            if (knobs.gvspLossPerMille > 1000)
                return usage();
        } else if (a == "--set" && more) {
            // Split where the first number ends: 0x10=5 gives register 16 and value 5, and any
            // other character than '=' there is refused. The pairs are kept in order and applied
            // once the camera exists.
            char *end = nullptr;
            const unsigned long reg = std::strtoul(argv[++i], &end, 0);
            if (!end || *end != '=')
                return usage();
            registers.emplace_back(std::uint32_t(reg), std::uint32_t(std::strtoul(end + 1, nullptr, 0)));
        } else
            return usage();
    }
    // Built only after the whole command line has parsed, so a bad option ends the program before
    // a port is bound.
    simgige::SimGvcpCamera camera(mac, ip);
    if (!camera.isValid()) {
        std::fprintf(stderr, "simgige: cannot bind GVCP port %u\n", unsigned(Gvcp::kPort));
        return 1;
    }
    // Knobs and registers are set ahead of the ready line, so a test that waits for that line
    // meets the camera as configured.
    camera.model().setKnobs(knobs);
    for (const auto &r : registers)
        camera.model().setRegister(r.first, r.second);
    if (!registerXml.empty()) {
        // The stream is closed at the end of this block, before the ready line, so a waiting test
        // does not read a half-written file.
        std::ofstream out(registerXml, std::ios::binary);
        out << simgige::SimGvcpModel::registerDescription();
    }
    std::printf("ready %u\n", unsigned(Gvcp::kPort));
    // A piped stdout is fully buffered; without the flush the waiting parent would not see the
    // line until the program ends.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    while (!g_stop) {
        // The handler only sets a flag, so this sleep bounds how late a signal or the time limit
        // is noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (quitAfter >= 0 && ms.count() >= quitAfter)
            break;
    }
    // Reached after a signal as well as after --quit-after, while the camera still exists.
    if (!dump.empty()) {
        // The flash as it stands, and its erases, programs and reads ("opcode address length", hex).
        const std::vector<std::uint8_t> flash = camera.model().flash(0, 0x100000);
        std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char *>(flash.data()),
                                                    std::streamsize(flash.size()));
        // The log goes beside the dump: --dump flash.bin also writes flash.bin.spi.
        std::ofstream log(dump + ".spi");
        for (const simgige::SpiTransfer &t : camera.model().spiLog())
            log << std::hex << unsigned(t.opcode) << ' ' << t.address << ' ' << t.length << '\n';
    }
    return 0;
}

} // namespace

// Runs one of two cameras: --gvcp anywhere on the line hands all arguments to runGvcp, otherwise
// the options are parsed here and the timed actions run from the polling loop below. Exit codes
// are 0 for a normal end, 1 for a failed start and 2 for bad usage.
int main(int argc, char **argv)
{
    // Installed before parsing and binding, so that a signal during the start also leads to an
    // orderly end.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gvcp") == 0)
            return runGvcp(argc, argv);
    std::string bind = "0.0.0.0";
    int port = 59018;
    simgige::SimDescription description;
    // Set ahead of the parsing, so that options can replace them.
    description.commandPort = 59020;
    description.streamPort = 59021;
    // Due times in milliseconds from just after the ready line. -1 means off, and a one-shot
    // action returns to -1 once done.
    long renameAfter = -1, silentAfter = -1, quitAfter = -1, eventAfter = -1, notifyAfter = -1;
    std::uint32_t eventCode = 0, notifyCode = 0;
    long eventValue = 0, notifyValue = 0;
    std::string newName;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--bind" && more)
            bind = argv[++i];
        else if (a == "--port" && more)
            port = std::atoi(argv[++i]);
        else if (a == "--command-port" && more)
            description.commandPort = std::uint16_t(std::atoi(argv[++i]));
        else if (a == "--description" && more) {
            std::ifstream in(argv[++i]);
            std::stringstream text;
            text << in.rdbuf();
            std::string error;
            // A file that cannot be opened skips loadJson, so error stays empty and the message
            // names just the file.
            if (!in || !description.loadJson(text.str(), &error)) {
                std::fprintf(stderr, "simgige: bad description %s: %s\n", argv[i], error.c_str());
                return 1;
            }
        } else if (a == "--rename-after" && i + 2 < argc) {
            renameAfter = std::atol(argv[++i]);
            newName = argv[++i];
        } else if ((a == "--event-after" || a == "--notify-after") && i + 3 < argc) {
            // The flag picks which of two sets the three values fill: --event-after 500 0x10 -3
            // gives eventAfter 500, eventCode 16 and eventValue -3.
            const bool event = a == "--event-after";
            (event ? eventAfter : notifyAfter) = std::atol(argv[++i]);
            (event ? eventCode : notifyCode) = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
            (event ? eventValue : notifyValue) = std::strtol(argv[++i], nullptr, 0);
        } else if (a == "--silent-after" && more)
            silentAfter = std::atol(argv[++i]);
        else if (a == "--quit-after" && more)
            quitAfter = std::atol(argv[++i]);
        else
            return usage();
    }
    // Checked while still an int, as narrowing to 16 bits would turn 65537 into 1. 0 is allowed
    // and lets the kernel choose a port.
    if (port < 0 || port > 65535)
        return usage();
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    simgige::SimGigeCamera camera(description, bind, std::uint16_t(port));
    if (!camera.isValid()) {
        std::fprintf(stderr, "simgige: cannot bind %s\n", bind.c_str());
        return 1;
    }
    // Asks the camera, not the description, because a requested port of 0 is replaced when the
    // socket is bound.
    std::printf("ready %u\n", unsigned(camera.commandPort()));
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        // Fires on the first pass at or after its time, then disarms itself so that it runs once.
        if (renameAfter >= 0 && ms >= renameAfter) {
            camera.rename(newName);
            renameAfter = -1;
        }
        if (silentAfter >= 0 && ms >= silentAfter) {
            // Knobs are replaced as a whole, so a copy is changed and written back to keep the
            // other settings. This also restarts the random loss sequence from its seed.
            simgige::Knobs k = camera.knobs();
            k.silentDiscovery = k.silentCommands = true;
            camera.setKnobs(k);
            silentAfter = -1;
        }
        // Sent once a session is open.
        if (eventAfter >= 0 && ms >= eventAfter && camera.sendEvent(eventCode, std::int32_t(eventValue)))
            eventAfter = -1;
        // False means that no session is open yet; the action then stays armed and is tried again
        // on the next pass, as for the event above.
        if (notifyAfter >= 0 && ms >= notifyAfter && camera.sendNotify(notifyCode, std::uint32_t(notifyValue)))
            notifyAfter = -1;
        // Tested last, so actions due on the same pass still run before the end.
        if (quitAfter >= 0 && ms >= quitAfter)
            break;
    }
    return 0;
}
