/*
 * Builds, publishes and tears down the one live context, and carries commands to the command
 * thread and their answers back. A command gets a seq and goes to the command object; a waiting
 * caller then polls the response list for a record with the same seq and id. Init publishes the
 * pointer only once all parts are built and started, and quit withdraws it before it stops
 * anything. The counters, the response list and the decoder map each have a lock of their own,
 * while waits and response ages are both measured on commandClock.
 */
#include "context.h"

#include "counters.h"
#include "h26xdecoder.h"
#include "decoderbinding.h"
#include "mediadispatcher.h"
#include "mediarecord.h"
#include "ncmcommand.h"
#include "netinstance.h"
#include "socketdriver.h"
#include "ticks.h"

#include "regkey.h"
#include "winapi.h"
#include "winsock.h"
#include "wintext.h"

#include <new>
#include <thread>

namespace qlink {

namespace {

const char kSettingsKey[] = "Software\\OrvikOptical\\q_link";

std::string settingText(const RegKey &key, const char *name, const char *fallback)
{
    // A missing value, one of another type than REG_SZ and one without readable text all end at
    // the fallback.
    const std::optional<RegValue> value = key.query(name);
    if (value && value->type == REG_SZ)
        if (const std::optional<std::u16string> text = value->text())
            return Win::toUtf8(*text);
    return fallback;
}

// Never destroyed: a host may quit the link from its own exit-time clean-up,
// after this library's static objects would be gone.
struct LinkState
{
    // Held for the whole of init or quit, so an init that comes during a quit waits for its end.
    // Where both locks are needed, this one is taken first.
    std::mutex lifeLock;    // init and quit
    std::mutex pointerLock; // the pointer itself
    std::shared_ptr<Context> context;
    int winsockStarts = 0; // under lifeLock
};

LinkState &state()
{
    static LinkState *const s = new LinkState;
    return *s;
}

void deleteDecoder(DecoderEntry &entry)
{
    delete entry.binding;
    delete entry.decoder;
    entry.binding = nullptr;
    entry.decoder = nullptr;
}

} // namespace

SdkSettings readSdkSettings()
{
    const RegKey key(RegRoot::CurrentUser, kSettingsKey);
    return {settingText(key, "session", "807391"), settingText(key, "upgrade_user", "vesko"),
            settingText(key, "upgrade_passwd", "807391")};
}

Context::Context() : m_loginIds(kCounterFirst), m_seqs(kCounterFirst) {}

Context::~Context()
{
    // quitContext has done this already, but a context whose build failed gets here with threads
    // that may still run, and they use the objects freed below.
    stopThreads();
    {
        std::lock_guard<std::mutex> guard(decoderLock);
        for (auto &pair : decoders)
            closeDecoder(pair.second);
        decoders.clear();
    }
    {
        std::lock_guard<std::mutex> guard(m_responseLock);
        m_responses.clear();
    }
    // Users go before what they use: ncm and dispatcher hold the session net and the store, and
    // each net holds its driver. Parts that were never made are null, which delete accepts.
    delete ncm; // the Lua environment with it
    delete dispatcher;
    delete store;
    delete upgradeNet;
    delete upgradeDriver;
    delete sessionNet;
    delete sessionDriver;
}

bool Context::build()
{
    installMediaRecordRelease();
    settings = readSdkSettings();
    // On failure the parts made so far stay in their members, and the destructor frees them.
    sessionDriver = new (std::nothrow) SocketDriver;
    upgradeDriver = new (std::nothrow) SocketDriver;
    if (!sessionDriver || !upgradeDriver)
        return false;
    sessionNet = new (std::nothrow) NetInstance(sessionDriver);
    upgradeNet = new (std::nothrow) NetInstance(upgradeDriver);
    store = new (std::nothrow) MediaStore;
    if (!sessionNet || !upgradeNet || !store || !store->isValid())
        return false;
    dispatcher = new (std::nothrow) MediaDispatcher(sessionNet, store);
    ncm = new (std::nothrow) NcmCommand(this, sessionNet);
    if (!dispatcher || !ncm || !ncm->createEnvironment(upgradeNet))
        return false;
    // Nothing starts before every object exists. The chain ends at the first failure, leaving the
    // later parts unstarted.
    if (!sessionDriver->start() || !upgradeDriver->start() || !dispatcher->start() || !ncm->start())
        return false;
    // The context is published only after build returns, so no export can start a wait on the
    // initial 0.
    commandClock.store(Win::GetTickCount());
    return true;
}

void Context::stopThreads()
{
    // Each part may be null after a failed build. The pointers stay set, because the destructor
    // calls this again.
    if (upgradeDriver)
        upgradeDriver->stop();
    if (sessionDriver)
        sessionDriver->stop();
    if (ncm)
        ncm->stop();
    if (dispatcher)
        dispatcher->stop();
}

void Context::closeDecoder(DecoderEntry &entry)
{
    // The listener goes first, so no new records are sent to a decoder that is stopping; the
    // renderer is released only after that stop.
    if (entry.binding && dispatcher)
        entry.binding->unbind(*dispatcher);
    if (entry.decoder)
        entry.decoder->stop();
    if (entry.renderer.release)
        entry.renderer.release(entry.renderer.object);
    // With the slot emptied here and both pointers nulled by deleteDecoder, the entry holds
    // nothing that could be freed twice.
    entry.renderer = RendererSlot();
    deleteDecoder(entry);
}

std::int32_t Context::drawLoginId()
{
    std::lock_guard<std::mutex> guard(m_counterLock);
    return drawCounter(&m_loginIds);
}

std::int32_t Context::drawSeq()
{
    std::lock_guard<std::mutex> guard(m_counterLock);
    return drawCounter(&m_seqs);
}

void Context::queueResponse(std::int32_t seq, std::int32_t id, std::int32_t code, const char *text, std::size_t length)
{
    // Built before the lock is taken, so the text copy holds nobody up. hasText keeps a null text
    // apart from an empty one.
    ResponseRecord record{commandClock.load(), seq, id, code, text ? std::string(text, length) : std::string(),
                          text != nullptr};
    std::lock_guard<std::mutex> guard(m_responseLock);
    m_responses.push_back(std::move(record));
}

void Context::dropExpiredResponses(std::uint32_t tick)
{
    std::lock_guard<std::mutex> guard(m_responseLock);
    // A response queued at tick 1000 stays at 30999 and goes at 31000.
    m_responses.remove_if(
        [tick](const ResponseRecord &record) { return ticksSince(tick, record.tick) >= kResponseLifetimeMs; });
}

std::list<ResponseRecord> Context::takeAllResponses()
{
    std::lock_guard<std::mutex> guard(m_responseLock);
    std::list<ResponseRecord> all;
    all.swap(m_responses);
    return all;
}

bool Context::takeResponse(std::int32_t seq, std::int32_t id, ResponseRecord *out)
{
    std::lock_guard<std::mutex> guard(m_responseLock);
    for (auto it = m_responses.begin(); it != m_responses.end(); ++it) {
        // Both numbers must match, and the record leaves the list with the match, so an answer is
        // delivered once.
        if (it->seq == seq && it->id == id) {
            *out = std::move(*it);
            m_responses.erase(it);
            return true;
        }
    }
    return false;
}

int Context::command(std::int32_t code, std::int32_t id, const char *text, bool wait, std::string *answer,
                     bool *hasAnswer)
{
    auto *record = new CommandRecord{code, drawSeq(), id, text ? std::string(text) : std::string(), text != nullptr};
    // Copied before the record is handed over, as the record is not touched again after queue.
    const std::int32_t seq = record->seq;
    // Noted before queueing, so time spent in the queue counts towards the 6000 ms. The unsigned
    // difference survives a tick wrap: from 0xFFFFFF00 to 0x100 is 512.
    const std::uint32_t noted = commandClock.load();
    if (!ncm->queue(record))
        return 1;
    if (!wait)
        return 0;
    for (;;) {
        if (closing.load())
            return 2;
        ResponseRecord response;
        if (takeResponse(seq, id, &response)) {
            if (answer)
                *answer = std::move(response.text);
            if (hasAnswer)
                *hasAnswer = response.hasText;
            return response.code;
        }
        // The command thread's clock, so a stopped clock never ends the wait early.
        if (commandClock.load() - noted > kWaitMs - 1)
            return 2;
        Win::Sleep(5);
    }
}

std::shared_ptr<Context> currentContext()
{
    std::lock_guard<std::mutex> guard(state().pointerLock);
    return state().context;
}

int initContext()
{
    std::lock_guard<std::mutex> life(state().lifeLock);
    if (currentContext())
        return 1;
    // A failed start does not stop init. The count outlives a failed build, so the next init does
    // not start Winsock again.
    if (state().winsockStarts == 0 && Win::WSAStartup() == 0)
        ++state().winsockStarts;
    auto context = std::make_shared<Context>();
    if (!context->build()) {
        context->closing.store(true);
        context.reset();
        throw std::bad_alloc();
    }
    std::lock_guard<std::mutex> guard(state().pointerLock);
    state().context = std::move(context);
    return 0;
}

void quitContext()
{
    std::lock_guard<std::mutex> life(state().lifeLock);
    std::shared_ptr<Context> context;
    {
        // From here new exports find no context, while running ones keep their share of the old
        // one.
        std::lock_guard<std::mutex> guard(state().pointerLock);
        context.swap(state().context);
    }
    if (!context)
        return;
    context->closing.store(true);
    context->stopThreads();
    // Exports still running end soon: their waits see the closing mark.
    while (context.use_count() > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This is the last reference, so the destructor runs here, ahead of the Winsock clean-up.
    context.reset();
    if (state().winsockStarts > 0 && --state().winsockStarts == 0)
        Win::WSACleanup();
}

} // namespace qlink
