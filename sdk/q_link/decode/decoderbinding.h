#pragma once

// A decoder's binding to one media stream (k1 = login id, k2, k3, k4) and the
// media listener it registers under "_q_link_%d%d%d%d".

#include <cstdint>

namespace qlink {

struct MediaRecord;
class H26xDecoder;

// q_link media listener: (context, protocol key, connection id, k2, k3, k4,
// record); the result is not used.
using MediaListener = int (*)(void *context, int protocolKey, int id, int k2, int k3, int k4, MediaRecord *record);

// Where listeners are registered: the media dispatcher of the SDK context.
class MediaListenerRegistry {
public:
    virtual ~MediaListenerRegistry() = default;
    // 0 when added, 1 when the name is in use.
    virtual int addListener(const char *name, MediaListener listener, void *context) = 0;
    // 0 when removed, 1 when no listener has the name.
    virtual int removeListener(const char *name) = 0;
};

class DecoderBinding {
public:
    static constexpr int kNameMax = 63;

    explicit DecoderBinding(H26xDecoder *decoder) : m_decoder(decoder) {}

    // Stores the binding and registers its listener; the registration's
    // result. A binding already in place is removed first, so no listener
    // outlives the decoder.
    int bind(MediaListenerRegistry &registry, int k1, int k2, int k3, int k4);
    // Removes the listener when bound and clears the flag.
    void unbind(MediaListenerRegistry &registry);

    bool isBound() const { return m_bound; }
    const char *listenerName() const { return m_name; }
    bool matches(int id, int k2, int k3, int k4) const;

    // The listener registered for a binding (context = the DecoderBinding).
    static int listen(void *binding, int protocolKey, int id, int k2, int k3, int k4, MediaRecord *record);

private:
    H26xDecoder *m_decoder;
    bool m_bound = false;
    std::int32_t m_keys[4] = {};
    char m_name[kNameMax + 1] = {};
};

} // namespace qlink
