/*
 * Ties a decoder to one stream by registering a named listener, then filters what arrives: listen
 * passes a record to the decoder only when all four keys match.
 */
#include "decoderbinding.h"

#include "h26xdecoder.h"

#include <cstdio>

namespace qlink {

int DecoderBinding::bind(MediaListenerRegistry &registry, int k1, int k2, int k3, int k4)
{
    // Has to run before m_name is rewritten, since the old name is what removes the old listener.
    unbind(registry);
    m_keys[0] = k1;
    m_keys[1] = k2;
    m_keys[2] = k3;
    m_keys[3] = k4;
    // Four ints of at most 11 characters and the 8-character prefix make 52, which fits the
    // 64-byte buffer.
    std::snprintf(m_name, sizeof m_name, "_q_link_%d%d%d%d", k1, k2, k3, k4);
    m_bound = true;
    const int result = registry.addListener(m_name, &DecoderBinding::listen, this);
    // A refused name belongs to another binding: keep no claim on it.
    if (result != 0)
        m_bound = false;
    return result;
}

void DecoderBinding::unbind(MediaListenerRegistry &registry)
{
    if (m_bound)
        registry.removeListener(m_name);
    m_bound = false;
}

bool DecoderBinding::matches(int id, int k2, int k3, int k4) const
{
    return id == m_keys[0] && k2 == m_keys[1] && k3 == m_keys[2] && k4 == m_keys[3];
}

int DecoderBinding::listen(void *binding, int, int id, int k2, int k3, int k4, MediaRecord *record)
{
    auto *self = static_cast<DecoderBinding *>(binding);
    if (self->matches(id, k2, k3, k4))
        self->m_decoder->offer(record);
    return 0;
}

} // namespace qlink
