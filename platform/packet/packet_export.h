#pragma once

// Shows the layer's symbols from its shared library (libplatform_packet.so):
// the namespace's declarations in the public headers carry it.
#if defined(TV_PACKET_BUILD)
#define PKT_EXPORT __attribute__((visibility("default")))
#else
#define PKT_EXPORT
#endif
