#pragma once

// The link's process-wide context: socket drivers and net instances of the
// sessions and of upgrades, the media store and dispatcher, the command
// object with the scripts' Lua environment, the command-thread clock, the
// response list, the decoder list and the two counters.
//
// Callers hold the context through a shared pointer while an export runs;
// quit marks it closing (waits end at once with 2), stops its threads, waits
// until no export holds it, then frees it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace qlink {

class SocketDriver;
class NetInstance;
class MediaDispatcher;
class MediaStore;
class NcmCommand;
class H26xDecoder;
class DecoderBinding;
struct ScriptBinding;

enum CommandCode : std::int32_t {
    kCommandLogin = 0,
    kCommandRequest = 1,
    kCommandLogout = 2,
    kCommandDiscoverOpen = 3,
    kCommandDiscoverClose = 4,
    kCommandDiscoverRun = 5,
    kCommandDiscoverDevices = 6,
    kCommandDiscoverRequest = 7,
};

struct CommandRecord {
    std::int32_t code;
    std::int32_t seq;
    std::int32_t id;
    std::string text;
    bool hasText;
};

struct ResponseRecord {
    std::uint32_t tick;
    std::int32_t seq;
    std::int32_t id;
    std::int32_t code;
    std::string text;
    bool hasText;
};

// The SDK's settings as the scripts see them (table "sdk.config").
struct SdkSettings {
    std::string session;
    std::string upgradeUser;
    std::string upgradePassword;
};

// Reads the settings from HKCU\Software\OrvikOptical\q_link, with the defaults.
SdkSettings readSdkSettings();

// The renderer of a video window that shows a decoder. The decoder's close
// gives it to release (under the decoder list lock), never frees it itself.
struct RendererSlot {
    void *object = nullptr;
    void (*release)(void *object) = nullptr;
};

struct DecoderEntry {
    std::int32_t key;
    H26xDecoder *decoder;
    DecoderBinding *binding;
    RendererSlot renderer;
};

class Context
{
public:
    static constexpr std::uint32_t kWaitMs = 6000;
    static constexpr std::uint32_t kResponseLifetimeMs = 30000;

    Context();
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    // Init steps 4-9 after the caller's step 1; false when a part could not be made.
    bool build();
    // Stops the threads in quit's order (the context stays readable).
    void stopThreads();

    std::int32_t drawLoginId();
    std::int32_t drawSeq();

    // Queues a command and, when wait is set, waits for its answer: the
    // answer's code (text into *text when given), or 2.
    int command(std::int32_t code, std::int32_t id, const char *text, bool wait, std::string *answer,
                bool *hasAnswer);
    void queueResponse(std::int32_t seq, std::int32_t id, std::int32_t code, const char *text, std::size_t length);
    // Drops responses queued kResponseLifetimeMs or more before tick.
    void dropExpiredResponses(std::uint32_t tick);
    // Takes every queued response, oldest first.
    std::list<ResponseRecord> takeAllResponses();

    std::atomic<std::uint32_t> commandClock{0};
    std::atomic<bool> closing{false};

    SdkSettings settings;
    SocketDriver *sessionDriver = nullptr;
    NetInstance *sessionNet = nullptr;
    SocketDriver *upgradeDriver = nullptr;
    NetInstance *upgradeNet = nullptr;
    MediaStore *store = nullptr;
    MediaDispatcher *dispatcher = nullptr;
    NcmCommand *ncm = nullptr;

    std::mutex decoderLock;
    std::map<std::int32_t, DecoderEntry> decoders;
    // Closes one decoder entry (listener removed, thread stopped, renderer
    // handed to its release, queues freed).
    void closeDecoder(DecoderEntry &entry);

private:
    bool takeResponse(std::int32_t seq, std::int32_t id, ResponseRecord *out);

    std::mutex m_counterLock;
    std::int32_t m_loginIds;
    std::int32_t m_seqs;
    std::mutex m_responseLock;
    std::list<ResponseRecord> m_responses;
};

// The live context, or null (not initialised, or quitting).
std::shared_ptr<Context> currentContext();
// 0 made; 1 when one exists.
int initContext();
void quitContext();

} // namespace qlink
