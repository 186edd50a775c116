// The link's C exports. Each runs in one guard that answers 1 for any
// exception (allocation failures included).

#include "q_link.h"

#include "context.h"
#include "decoderbinding.h"
#include "decoderoptions.h"
#include "h26xdecoder.h"
#include "mediadispatcher.h"
#include "mediarecord.h"
#include "qlinkpicture.h"

#include "winapi.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

using qlink::Context;

// The exports cast record and picture pointers straight between the public and internal types, so
// the layouts have to match; a changed member on one side alone should stop the build here.
static_assert(sizeof(q_link_media_record) == sizeof(qlink::MediaRecord), "media record layouts agree");
static_assert(offsetof(q_link_media_record, references) == offsetof(qlink::MediaRecord, references),
              "media record layouts agree");
static_assert(sizeof(q_link_picture) == sizeof(qlink::Picture), "picture layouts agree");
static_assert(offsetof(q_link_picture, end) == offsetof(qlink::Picture, end), "picture layouts agree");

namespace {

template <typename Body>
int guarded(int failure, Body body) noexcept
{
    // No exception may cross the C boundary, so whatever body throws becomes the failure value.
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// Runs body(context) on the live context; 1 without one.
template <typename Body>
int withContext(Body body) noexcept
{
    return guarded(1, [&] {
        // This copy lives until body has returned, and quitContext waits for it; the context
        // therefore cannot be freed under a running export.
        const std::shared_ptr<Context> context = qlink::currentContext();
        return context ? body(*context) : 1;
    });
}

char *copyText(const std::string &text)
{
    // Allocated with malloc because the caller gives the text back through q_link_free, which uses
    // free. The extra byte holds the closing NUL, so an empty answer still gives a valid pointer.
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// A waited command; *out (when given) as q_link_request describes.
int waited(Context &context, std::int32_t code, std::int32_t id, const char *text, char **out)
{
    std::string answer;
    bool hasAnswer = false;
    const int status = context.command(code, id, text, true, &answer, &hasAnswer);
    // With status 2 *out keeps the caller's value. Any other status sets it, to null when the
    // answer had no text.
    if (out && status != 2)
        *out = hasAnswer ? copyText(answer) : nullptr;
    return status;
}

qlink::DecoderEntry *findDecoder(Context &context, int key)
{
    // Call with decoderLock held; the pointer is good until the entry is erased.
    auto it = context.decoders.find(key);
    return it == context.decoders.end() ? nullptr : &it->second;
}

} // namespace

extern "C" {

int q_link_init(const char *)
{
    // 1 stands both for a context that exists already and for a build that failed, since
    // initContext throws in the second case.
    return guarded(1, [] { return qlink::initContext(); });
}

void q_link_quit(void)
{
    guarded(0, [] {
        qlink::quitContext();
        return 0;
    });
}

int q_link_login(int *id, const char *json)
{
    return withContext([&](Context &context) {
        // Drawn here rather than by the command thread, so the logout below can name the session
        // even when no answer came.
        const std::int32_t loginId = context.drawLoginId();
        const int status = waited(context, qlink::kCommandLogin, loginId, json ? json : "", nullptr);
        // A late answer must not leave a session behind.
        if (status != 0)
            context.command(qlink::kCommandLogout, loginId, nullptr, false, nullptr, nullptr);
        // A failed login writes 0, which is no login id because the counter starts at 1000.
        // Without a context *id is not written.
        if (id)
            *id = status == 0 ? loginId : 0;
        return status;
    });
}

int q_link_logout(int id)
{
    return withContext([&](Context &context) {
        // Not waited for: 0 means the logout was queued, not that it is finished.
        return context.command(qlink::kCommandLogout, id, nullptr, false, nullptr, nullptr);
    });
}

int q_link_request(int id, const char *json, char **out)
{
    return withContext([&](Context &context) { return waited(context, qlink::kCommandRequest, id, json ? json : "", out); });
}

void q_link_free(void *pointer)
{
    // Only for the texts handed out by these exports. Media records and pictures have their own
    // release functions.
    std::free(pointer);
}

int q_link_discover_open(const char *json)
{
    // Discover commands belong to no login and use id 0; their answers are told apart by seq.
    return withContext(
        [&](Context &context) { return waited(context, qlink::kCommandDiscoverOpen, 0, json ? json : "", nullptr); });
}

int q_link_discover_close(void)
{
    return withContext([&](Context &context) { return waited(context, qlink::kCommandDiscoverClose, 0, "", nullptr); });
}

int q_link_discover_run(int on)
{
    return withContext([&](Context &context) {
        // Only the low byte counts: 1 and 255 switch on, 0 and 256 switch off.
        return waited(context, qlink::kCommandDiscoverRun, 0, (on & 0xFF) ? "{\"run\":true}" : "{\"run\":false}",
                      nullptr);
    });
}

int q_link_discover_get_devs(char **out)
{
    return withContext([&](Context &context) { return waited(context, qlink::kCommandDiscoverDevices, 0, "", out); });
}

int q_link_discover_request(const char *json, char **out)
{
    return withContext(
        [&](Context &context) { return waited(context, qlink::kCommandDiscoverRequest, 0, json ? json : "", out); });
}

int q_link_md_add_listener(const char *name, q_link_media_listener listener, void *userContext)
{
    return withContext([&](Context &context) {
        if (!name || !listener)
            return 1;
        // Blocks until the stream thread has served the request. A name that is already registered
        // gives 1.
        return context.dispatcher->addListener(name, reinterpret_cast<qlink::MediaListener>(listener), userContext);
    });
}

int q_link_md_remove_listener(const char *name)
{
    // The stream thread removes the listener between two dispatches, so after a 0 it is not called
    // again and its user context may go.
    return withContext([&](Context &context) { return name ? context.dispatcher->removeListener(name) : 1; });
}

int q_link_md_clear(int id, int k2, int k3, int k4)
{
    return withContext([&](Context &context) { return context.store->clear(id, k2, k3, k4); });
}

int q_link_md_get(int id, int k2, int k3, int k4, q_link_media_record **record)
{
    return withContext([&](Context &context) {
        if (!record)
            return 3;
        qlink::MediaRecord *stored = nullptr;
        // On success the caller owns one added reference and gives it back with q_link_md_buf_sub.
        const int status = context.store->get(id, k2, k3, k4, &stored);
        if (status == 0)
            *record = reinterpret_cast<q_link_media_record *>(stored);
        return status;
    });
}

int q_link_md_buf_add(q_link_media_record *record)
{
    auto *media = reinterpret_cast<qlink::MediaRecord *>(record);
    // No context is needed here, so a record that is still held can be counted up or down after
    // quit.
    if (!media || !media->references)
        return 0;
    // fetch_add gives the count before the change, hence the + 1: a record with one holder answers
    // 2.
    return media->references->fetch_add(1) + 1;
}

int q_link_md_buf_sub(q_link_media_record *record)
{
    auto *media = reinterpret_cast<qlink::MediaRecord *>(record);
    if (!media || !media->references)
        return 0;
    return qlink::releaseMediaRecord(media);
}

int q_link_dec_open(int key, const char *options)
{
    return withContext([&](Context &context) {
        // Held from the check to the insert, so two opens of the same key cannot both find it
        // free.
        std::lock_guard<std::mutex> guard(context.decoderLock);
        if (findDecoder(context, key))
            return 4;
        auto *decoder = new qlink::H26xDecoder(qlink::pictureFormatFromOptions(options));
        // Must not throw on a failed allocation: the decoder exists by now and is held only by a
        // raw pointer, which the branch below frees.
        auto *binding = new (std::nothrow) qlink::DecoderBinding(decoder);
        if (!binding || !decoder->start()) {
            delete binding;
            delete decoder;
            return 1;
        }
        try {
            context.decoders.emplace(key, qlink::DecoderEntry{key, decoder, binding, qlink::RendererSlot()});
        } catch (...) {
            // The decoder's thread is running at this point and has to end before its objects are
            // deleted. The rethrow then becomes 1 in the guard.
            decoder->stop();
            delete binding;
            delete decoder;
            throw;
        }
        return 0;
    });
}

int q_link_dec_close(int key)
{
    return withContext([&](Context &context) {
        std::lock_guard<std::mutex> guard(context.decoderLock);
        auto it = context.decoders.find(key);
        // Closing an unknown key is no error, unlike bind and unbind, which answer 4.
        if (it != context.decoders.end()) {
            context.closeDecoder(it->second);
            context.decoders.erase(it);
        }
        return 0;
    });
}

int q_link_dec_bind(int key, int k1, int k2, int k3, int k4)
{
    return withContext([&](Context &context) {
        std::lock_guard<std::mutex> guard(context.decoderLock);
        qlink::DecoderEntry *entry = findDecoder(context, key);
        // bind runs under decoderLock, so the entry cannot be closed in the meantime.
        return entry ? entry->binding->bind(*context.dispatcher, k1, k2, k3, k4) : 4;
    });
}

int q_link_dec_unbind(int key)
{
    return withContext([&](Context &context) {
        std::lock_guard<std::mutex> guard(context.decoderLock);
        qlink::DecoderEntry *entry = findDecoder(context, key);
        if (!entry)
            return 4;
        entry->binding->unbind(*context.dispatcher);
        return 0;
    });
}

int q_link_dec_get_md_data(int key, q_link_picture **picture)
{
    return withContext([&](Context &context) {
        if (!picture)
            return 3;
        std::lock_guard<std::mutex> guard(context.decoderLock);
        qlink::DecoderEntry *entry = findDecoder(context, key);
        if (!entry)
            return 4;
        // A picture handed out belongs to the caller until q_link_dec_free_md_data. Null means
        // that none is due at this tick, and a later call may succeed.
        qlink::Picture *due = entry->decoder->takeDuePicture(Win::GetTickCount());
        if (!due)
            return 5;
        *picture = reinterpret_cast<q_link_picture *>(due);
        return 0;
    });
}

int q_link_dec_free_md_data(q_link_picture *picture)
{
    // Takes neither context nor lock, so pictures can still be freed after quit.
    if (!picture)
        return 3;
    qlink::freePicture(reinterpret_cast<qlink::Picture *>(picture));
    return 0;
}

} // extern "C"
